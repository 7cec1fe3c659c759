# Cross build for 32-bit ARM Linux (armhf: ARMv7, hard float) with Debian's cross compiler and the armhf
# -dev packages (scripts/install-cross-deps); the tests run under qemu's user-mode emulator.
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-armhf.cmake
set(QZ_TARGET_TRIPLET arm-linux-gnueabihf)
set(QZ_TARGET_PROCESSOR armv7l)
set(QZ_TARGET_EMULATOR qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/DebianMultiarch.cmake)
# GCC notes on every call that passes certain structures by value that their passing changed in GCC 7.1
# (-Wpsabi). That matters only when linking with code built by an older GCC, which nothing here is.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
