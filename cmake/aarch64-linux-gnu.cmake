# Cross-builds Linux arm64 (aarch64) programs with Debian's cross compiler,
# against the arm64 libraries installed beside the build machine's own
# (multiarch: dpkg --add-architecture arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PAGIMOR_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PAGIMOR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PAGIMOR_CROSS_TRIPLET}-g++)

# Multiarch keeps the target's libraries in /usr/lib/aarch64-linux-gnu and
# shares /usr/include, so the root is the machine's own: the compiler and
# pkg-config for the target look in the target's folders only.
set(PKG_CONFIG_EXECUTABLE ${PAGIMOR_CROSS_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for the target")
set(CMAKE_LIBRARY_ARCHITECTURE ${PAGIMOR_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

