# Debian arm64, built with Debian's cross compiler (debian.cmake says how).
set(UCHAINE_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
