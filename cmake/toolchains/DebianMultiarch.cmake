# The common part of the Debian multiarch toolchain files: QZ_TARGET_TRIPLET, QZ_TARGET_PROCESSOR and
# QZ_TARGET_EMULATOR are set by the file that includes this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${QZ_TARGET_PROCESSOR})
set(CMAKE_C_COMPILER ${QZ_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QZ_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QZ_TARGET_TRIPLET})

# Multiarch: the target's headers and libraries live beside the native ones under /usr (include/TRIPLET,
# lib/TRIPLET), which the cross compiler searches by itself; pkg-config reads only the target's files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${QZ_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# ctest, test discovery and build steps that run a built program go through the emulator. It is given no
# library folder (-L): the target's loader and C library are the multiarch ones in /lib and /usr/lib/TRIPLET.
# Pointing it at the cross toolchain's own folder (/usr/TRIPLET) mixes two C libraries, and every program
# that starts a thread then spins.
set(CMAKE_CROSSCOMPILING_EMULATOR ${QZ_TARGET_EMULATOR})
