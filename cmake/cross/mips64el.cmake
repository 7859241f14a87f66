# Debian mips64el, built with Debian's cross compiler (debian.cmake says how).
set(UCHAINE_ARCH mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
