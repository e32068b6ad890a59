# Build types and warnings. Besides CMake's own build types: "sanitize" (ASan and UBSan),
# "tsan" (ThreadSanitizer) and "fuzz" (clang's libFuzzer with ASan, for the fuzz targets only),
# each meant for a build folder of its own (see CMakePresets.json).
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
set_property(CACHE CMAKE_BUILD_TYPE PROPERTY STRINGS Debug Release RelWithDebInfo MinSizeRel sanitize tsan fuzz)

# Plain variables: configuring with CMAKE_BUILD_TYPE=sanitize makes empty cache entries for
# these before this file runs, and a cache default would never replace them.
set(CMAKE_C_FLAGS_SANITIZE "-O1 -g -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined")
set(CMAKE_CXX_FLAGS_SANITIZE "${CMAKE_C_FLAGS_SANITIZE}")
set(CMAKE_EXE_LINKER_FLAGS_SANITIZE "-fsanitize=address,undefined")
set(CMAKE_C_FLAGS_TSAN "-O1 -g -fsanitize=thread")
set(CMAKE_CXX_FLAGS_TSAN "${CMAKE_C_FLAGS_TSAN}")
set(CMAKE_EXE_LINKER_FLAGS_TSAN "-fsanitize=thread")
# Coverage instrumentation everywhere; only the fuzz targets link libFuzzer's main.
set(CMAKE_C_FLAGS_FUZZ "-O1 -g -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer")
set(CMAKE_CXX_FLAGS_FUZZ "${CMAKE_C_FLAGS_FUZZ}")
set(CMAKE_EXE_LINKER_FLAGS_FUZZ "-fsanitize=address")
if(CMAKE_BUILD_TYPE STREQUAL "fuzz" AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz build type needs clang (the fuzz preset selects it)")
endif()

# The tests run against the optimised build, so assert() stays on there unless switched off:
# -UNDEBUG comes after the build type's -DNDEBUG on the command line, whatever the user's flags.
option(QUILLET_ASSERTIONS "Keep assert() on in every build type" ON)
if(QUILLET_ASSERTIONS)
    add_compile_options(-UNDEBUG)
endif()

add_compile_options(-Wall -Wextra -Wshadow)
# CI turns warnings into errors; a local build only shows them.
option(QUILLET_WERROR "Treat compiler warnings as errors" OFF)
if(QUILLET_WERROR)
    add_compile_options(-Werror)
endif()

# Compiler cache. Paths are made relative to the source folder and the working directory is
# not hashed, so another clone of the tree (CI builds a fresh one every time) hits the same
# entries. A launcher given on the command line is kept.
find_program(CCACHE_PROGRAM ccache)
mark_as_advanced(CCACHE_PROGRAM)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(_quillet_launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1
        "${CCACHE_PROGRAM}")
    set(CMAKE_C_COMPILER_LAUNCHER ${_quillet_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_quillet_launcher})
endif()
