# Where scripts/bootstrap keeps the built source dependencies, and the exact builds it made:
# the bootstrap writes their folders into roots.cmake there, so an older build left in the
# cache is never picked up by accident.
if(NOT QUILLET_DEPS_DIR)
    if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
        set(_quillet_cache "$ENV{XDG_CACHE_HOME}")
    else()
        set(_quillet_cache "$ENV{HOME}/.cache")
    endif()
    set(QUILLET_DEPS_DIR "${_quillet_cache}/quillet-deps" CACHE PATH "Cache of built dependencies (scripts/bootstrap)")
endif()

set(_quillet_roots "${QUILLET_DEPS_DIR}/roots.cmake")
if(NOT EXISTS "${_quillet_roots}")
    message(FATAL_ERROR "${_quillet_roots} is missing: run scripts/bootstrap to build llama.cpp and SQLCipher")
endif()
# Defines QUILLET_LLAMA_ROOT, QUILLET_LLAMA_COMMIT and QUILLET_SQLCIPHER_ROOT.
include("${_quillet_roots}")
# A new bootstrap build (a pin bump, other flags, another CPU) configures the build again.
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_quillet_roots}")
foreach(_root QUILLET_LLAMA_ROOT QUILLET_SQLCIPHER_ROOT)
    if(NOT ${_root} OR NOT IS_DIRECTORY "${${_root}}")
        message(FATAL_ERROR "${_quillet_roots} names no existing ${_root}: run scripts/bootstrap again")
    endif()
endforeach()
