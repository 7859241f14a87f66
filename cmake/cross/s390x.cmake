# Debian s390x, built with Debian's cross compiler (debian.cmake says how).
set(UCHAINE_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
