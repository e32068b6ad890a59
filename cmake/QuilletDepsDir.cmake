# Where scripts/bootstrap keeps the built source dependencies.
if(NOT QUILLET_DEPS_DIR)
    if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
        set(_quillet_cache "$ENV{XDG_CACHE_HOME}")
    else()
        set(_quillet_cache "$ENV{HOME}/.cache")
    endif()
    set(QUILLET_DEPS_DIR "${_quillet_cache}/quillet-deps" CACHE PATH "Cache of built dependencies (scripts/bootstrap)")
endif()
