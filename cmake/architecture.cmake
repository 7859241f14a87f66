# UCHAINE_ARCHITECTURE: Debian's name of the architecture this build is
# for (amd64, i386, s390x...), native or cross: the one whose ABI baseline
# the tests compare with, and the packages' Architecture. Read from the
# multiarch folder of the compiler's libraries (x86_64-linux-gnu for a
# native amd64 build, the toolchain's for a cross build), as dpkg names it;
# empty where dpkg-architecture or that folder is missing.
if(NOT DEFINED UCHAINE_ARCHITECTURE)
  set(UCHAINE_ARCHITECTURE "")
  find_program(UCHAINE_DPKG_ARCHITECTURE dpkg-architecture)
  if(UCHAINE_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
    # i386's folder, i386-linux-gnu, is not its compiler's triplet, which
    # dpkg-architecture notes on standard error: it still names i386.
    execute_process(COMMAND ${UCHAINE_DPKG_ARCHITECTURE} -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
      OUTPUT_VARIABLE UCHAINE_ARCHITECTURE ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
