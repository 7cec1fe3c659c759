# Cross build for 64-bit ARM Linux (arm64, aarch64) with Debian's cross compiler and the arm64 -dev
# packages (scripts/install-cross-deps); the tests run under qemu's user-mode emulator.
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-arm64.cmake
set(QZ_TARGET_TRIPLET aarch64-linux-gnu)
set(QZ_TARGET_PROCESSOR aarch64)
set(QZ_TARGET_EMULATOR qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/DebianMultiarch.cmake)
