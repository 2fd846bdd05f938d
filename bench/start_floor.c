/* The least a door can do before its first byte reaches the caller: be
 * exec'd and write it. Linked statically, as the smallest start there is.
 *
 *     start_floor BYTES */
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  size_t length = strlen(argv[1]);
  return write(STDOUT_FILENO, argv[1], length) == (ssize_t)length ? 0 : 1;
}
