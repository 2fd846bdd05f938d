/* The least a pager can do: write each page it is given and wait for a key
 * between two pages, on the line it was handed as standard input and output.
 *
 *     pager_floor PAGES
 *
 * PAGES holds the pages one after another, each behind its length in four
 * bytes, least significant first. The file is read before the first page
 * goes out, in one read. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static int write_all(const unsigned char *bytes, size_t length) {
  while (length > 0) {
    ssize_t sent = write(STDOUT_FILENO, bytes, length);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return -1;
    bytes += sent;
    length -= (size_t)sent;
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat file;
  if (fd < 0 || fstat(fd, &file) != 0) return 2;
  size_t size = (size_t)file.st_size;
  unsigned char *pages = malloc(size + 1);
  if (pages == NULL) return 2;
  size_t have = 0;
  while (have < size) {
    ssize_t got = read(fd, pages + have, size - have);
    if (got <= 0) return 2;
    have += (size_t)got;
  }
  close(fd);
  for (size_t at = 0; at + 4 <= size;) {
    size_t length = (size_t)pages[at] | (size_t)pages[at + 1] << 8 | (size_t)pages[at + 2] << 16 |
                    (size_t)pages[at + 3] << 24;
    at += 4;
    if (length > size - at || write_all(pages + at, length) != 0) return 1;
    at += length;
    if (at >= size) break;
    unsigned char key;
    ssize_t got;
    do got = read(STDIN_FILENO, &key, 1);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return 1;  /* the caller hung up */
  }
  return 0;
}
