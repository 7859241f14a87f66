# A cross build with Debian's own cross compiler for UCHAINE_ARCH (Debian's
# name of the architecture, set by the file of that name beside this one),
# in a Debian system where dpkg holds that architecture's libraries too
# (libgtest-dev:ARCH) in their multiarch folders: the build finds them
# there, and every program it makes runs under qemu-user.
# cmake --toolchain cmake/cross/ARCH.cmake, or the preset cross.
if(NOT UCHAINE_ARCH)
  message(FATAL_ERROR "cmake/cross/debian.cmake is included by cmake/cross/ARCH.cmake, which names the architecture")
endif()

# dpkg-architecture knows every Debian architecture's triplets, none typed here.
function(uchaine_dpkg_architecture variable field)
  execute_process(COMMAND dpkg-architecture -a${UCHAINE_ARCH} -q${field}
    OUTPUT_VARIABLE value ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR value STREQUAL "")
    message(FATAL_ERROR "dpkg-architecture -a${UCHAINE_ARCH} -q${field} failed: is ${UCHAINE_ARCH} a Debian architecture, and dpkg-dev installed?")
  endif()
  set(${variable} ${value} PARENT_SCOPE)
endfunction()
uchaine_dpkg_architecture(uchaine_triplet DEB_HOST_GNU_TYPE)
uchaine_dpkg_architecture(uchaine_multiarch DEB_HOST_MULTIARCH)
uchaine_dpkg_architecture(uchaine_cpu DEB_HOST_GNU_CPU)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${uchaine_cpu})
# g++-TRIPLET's own name; CMake finds its binutils (strip...) by the prefix.
set(CMAKE_CXX_COMPILER ${uchaine_triplet}-g++)
# Where dpkg puts ARCH's libraries and their CMake packages.
set(CMAKE_LIBRARY_ARCHITECTURE ${uchaine_multiarch})

# qemu-user's name of the processor, where it is not Debian's.
set(uchaine_qemu_names amd64=x86_64 arm64=aarch64 armel=arm armhf=arm ppc64el=ppc64le mips64el=mips64el)
set(uchaine_qemu ${UCHAINE_ARCH})
foreach(pair ${uchaine_qemu_names})
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 debian)
  if(debian STREQUAL UCHAINE_ARCH)
    list(GET pair 1 uchaine_qemu)
  endif()
endforeach()
# Debian 12 ships qemu-ARCH-static; from 13 on, qemu-user's qemu-ARCH is
# static itself.
find_program(UCHAINE_QEMU NAMES qemu-${uchaine_qemu}-static qemu-${uchaine_qemu})
if(NOT UCHAINE_QEMU)
  message(FATAL_ERROR "no qemu-${uchaine_qemu}-static nor qemu-${uchaine_qemu}: Debian's qemu-user-static (12) or qemu-user (13 on) runs ${UCHAINE_ARCH}'s programs")
endif()
# The C library and libstdc++ the programs run on: ARCH's own, when dpkg
# has them (libc6:ARCH, libstdc++6:ARCH, in the multiarch folders, where
# ARCH's loader looks first); else the cross compiler's (libc6-ARCH-cross...,
# under /usr/TRIPLET), where qemu -L then looks first for every file a
# program opens, its loader included. Never a mix of both: the loader of
# one with the C library of the other aborts programs ("stack smashing
# detected"). Kept in the cache, where scripts/cross.sh reads it too.
set(uchaine_qemu_root)
foreach(library libc.so.6 libstdc++.so.6)
  if(NOT EXISTS /usr/lib/${uchaine_multiarch}/${library} AND NOT EXISTS /lib/${uchaine_multiarch}/${library})
    set(uchaine_qemu_root -L /usr/${uchaine_triplet})
  endif()
endforeach()
set(CMAKE_CROSSCOMPILING_EMULATOR ${UCHAINE_QEMU} ${uchaine_qemu_root}
  CACHE STRING "The emulator before every program of the build, with its arguments")
