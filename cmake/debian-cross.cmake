# Cross-building on Debian for another architecture of its own, with its
# crossbuild-essential-ARCH compilers and the ARCH packages of the libraries
# (multiarch: /usr/lib/TRIPLET). The tests then run under qemu-user-static.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake -DNOVRA_CROSS_ARCH=arm64 ...
set(NOVRA_CROSS_ARCH "$ENV{NOVRA_CROSS_ARCH}" CACHE STRING "Debian architecture: arm64 or armhf")
if(NOVRA_CROSS_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(NOVRA_CROSS_TRIPLET aarch64-linux-gnu)
  set(NOVRA_CROSS_QEMU qemu-aarch64-static)
elseif(NOVRA_CROSS_ARCH STREQUAL "armhf")
  set(CMAKE_SYSTEM_PROCESSOR arm)
  set(NOVRA_CROSS_TRIPLET arm-linux-gnueabihf)
  set(NOVRA_CROSS_QEMU qemu-arm-static)
else()
  message(FATAL_ERROR "NOVRA_CROSS_ARCH must be arm64 or armhf, not '${NOVRA_CROSS_ARCH}'")
endif()
# The try-compiles see the choice too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NOVRA_CROSS_ARCH)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${NOVRA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${NOVRA_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${NOVRA_CROSS_TRIPLET})
# Only the architecture's own libraries: never the build machine's.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
# The tests' discovery and runs go through the emulator. The loader and libc
# are the machine's own ARCH packages (multiarch, /lib/TRIPLET): qemu's -L
# would make it look up every absolute path in its folder first, and a
# listing of / show that folder. The shared C++ runtime of the tests is the
# cross compiler's.
set(CMAKE_CROSSCOMPILING_EMULATOR ${NOVRA_CROSS_QEMU} -E LD_LIBRARY_PATH=/usr/${NOVRA_CROSS_TRIPLET}/lib)
