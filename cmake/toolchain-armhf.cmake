# Cross build for 32-bit ARM (hard-float) with Debian's arm-linux-gnueabihf
# toolchain: Debian armhf programs, for qemu-arm and the emulated ARMv7
# machine of the tests, not for a device (Android.bp makes those). Target libraries come from Debian's
# multiarch packages (android-liblog-dev:armhf, libgtest-dev:armhf) under
# /usr/lib/arm-linux-gnueabihf and /usr/include; the C library and the C++
# runtime to link against come with the toolchain under
# /usr/arm-linux-gnueabihf.
#
# Used by the presets "armhf" and "release-armhf" (CMakePresets.json):
#   cmake --preset armhf
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(armhf_triplet arm-linux-gnueabihf)
set(armhf_prefix /usr/${armhf_triplet})

set(CMAKE_C_COMPILER ${armhf_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${armhf_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${armhf_triplet})

# Tools run on the host; libraries, headers and CMake packages are searched
# in the toolchain's prefix first, then in the host's multiarch folders,
# where the target's sub-folder (lib/arm-linux-gnueabihf) comes before the
# host's plain ones.
set(CMAKE_FIND_ROOT_PATH ${armhf_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Target programs run on the host under user-mode emulation: CTest and test
# discovery start the test executables through it, and the black-box tests
# start the programs through it (binfmt_misc is not relied upon).
#
# The emulated loader, C library and C++ runtime are Debian's multiarch
# armhf ones (libc6:armhf, libstdc++6:armhf, pulled in with liblog:armhf),
# found under / like the host's own: "-L /" says so and overrides any
# QEMU_LD_PREFIX in the environment. The toolchain's copy of the C library
# under /usr/arm-linux-gnueabihf is only for linking: it is a different
# build, and its loader paired with the multiarch libc.so.6 (which the
# loader finds first) crashes every forked child. liblog is found through
# the run path that the build sets.
find_program(ARMHF_EMULATOR qemu-arm)
if(NOT ARMHF_EMULATOR)
  message(FATAL_ERROR "qemu-arm was not found: install Debian's qemu-user package.")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${ARMHF_EMULATOR} -L /)
