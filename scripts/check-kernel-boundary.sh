#!/usr/bin/env bash
# The kernel boundary: only src/posix/ may include a system header, and
# only the entry points (src/main.cpp, src/tools/) may include src/posix/.
# Everything else reaches the system through the interfaces of src/platform/.
#
# A system header is any <...> include that is not a header of the C++
# standard library: the C library's <*.h> (<stdio.h>, <string.h>, ...),
# POSIX and Linux (<unistd.h>, <fcntl.h>, <termios.h>, <poll.h>, <signal.h>,
# <sys/*>, <netinet/*>, <linux/*>, ...) and the SQLite library (<sqlite3.h>).
# Of the C++ headers that wrap libc, <csignal> (signal handlers) counts as
# a system header too; <cstdlib> does not, for std::abs and the like.
#   scripts/check-kernel-boundary.sh [source-root]
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"

# The C++20 standard library, less <csignal>.
allowed=" algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat
  charconv chrono cinttypes climits clocale cmath codecvt compare complex concepts
  condition_variable coroutine csetjmp cstdarg cstddef cstdint cstdio cstdlib cstring ctime
  cuchar cwchar cwctype deque exception execution filesystem format forward_list
  fstream functional future initializer_list iomanip ios iosfwd iostream istream
  iterator latch limits list locale map memory memory_resource mutex new numbers
  numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore
  set shared_mutex source_location span sstream stack stdexcept stop_token streambuf
  string string_view syncstream system_error thread tuple type_traits typeindex
  typeinfo unordered_map unordered_set utility valarray variant vector version"
allowed=" $(echo $allowed) "

status=0
while IFS= read -r -d '' file; do
  case "$file" in src/posix/*) continue ;; esac
  while IFS=: read -r line header; do
    if [[ "$allowed" != *" $header "* ]]; then
      echo "$file:$line: <$header> is a system header; only src/posix/ may include it" >&2
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$file" |
           sed -E 's/^([0-9]+):[^<]*<([^>]*)>.*/\1:\2/')
  case "$file" in src/main.cpp | src/tools/*) continue ;; esac
  if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"posix/' "$file" >/dev/null; then
    grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"posix/' "$file" |
      sed "s|^|$file:|; s|\$| : only the entry points may include src/posix/|" >&2
    status=1
  fi
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

[ "$status" -eq 0 ] && echo "kernel boundary: no system header outside src/posix/"
exit "$status"
