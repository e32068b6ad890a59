# Sources are collected per folder: every .cpp goes into quillet_core, every *_test.cpp
# into the folder's test executable (when BUILD_TESTING is on). Adding a file needs no edit here.
include(GoogleTest)

set(QUILLET_FIXTURES_DIR "${CMAKE_BINARY_DIR}/fixtures")
# The tests can read another build folder's generated fixtures instead, so that this folder
# builds none of the generators (the ThreadSanitizer step reads the release build's).
set(QUILLET_TEST_FIXTURES_DIR "" CACHE PATH
    "Generated test fixtures of another build folder for the tests to read (empty: this folder's own)")

# ctest's own limit is ten million seconds: a deadlocked case would hang the run until CI
# gives up. The engine's long trace cases take about ten seconds alone and several times that
# on a machine busy with parallel builds, hence two minutes. The sanitizer presets raise it.
set(QUILLET_TEST_TIMEOUT 120 CACHE STRING "Seconds after which ctest stops one test case")

# Tesseract's OpenMP teams spin on every core; beside the engine's decoding tests running in
# parallel that slows both twentyfold. The limit is read only at process start (the Qt
# platform is set by the test main).
# quillet_add_tests(<name> <files...>): one GoogleTest executable registered with ctest.
function(quillet_add_tests name)
    if(NOT BUILD_TESTING OR NOT ARGN)
        return()
    endif()
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE quillet_core quillet_test_main)
    if(NOT QUILLET_TEST_FIXTURES_DIR)
        add_dependencies(${name} quillet_fixtures)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "OMP_THREAD_LIMIT=1" TIMEOUT ${QUILLET_TEST_TIMEOUT})
    # The cases' declared costs, which ctest reads after the discovered cases.
    set(_costs "${CMAKE_CURRENT_BINARY_DIR}/${name}_costs.cmake")
    file(WRITE "${_costs}"
        "set(QUILLET_TEST_LIST ${name}_TESTS)\ninclude(\"${CMAKE_SOURCE_DIR}/cmake/QuilletTestCosts.cmake\")\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_costs}")
endfunction()

function(_quillet_collect dir out_sources out_tests)
    file(GLOB_RECURSE _all CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.cc")
    set(_sources)
    set(_tests)
    foreach(_f IN LISTS _all)
        if(_f MATCHES "_test\\.(cpp|cc)$")
            list(APPEND _tests "${_f}")
        else()
            list(APPEND _sources "${_f}")
        endif()
    endforeach()
    set(${out_sources} "${_sources}" PARENT_SCOPE)
    set(${out_tests} "${_tests}" PARENT_SCOPE)
endfunction()

# The platform layer's folders are collected separately so that each gets its own tests.
set(_quillet_platform_dirs concurrency accessibility events appkit swiftui security system cloud net sim)

function(quillet_subsystems)
    foreach(_name IN LISTS ARGN)
        _quillet_collect("src/${_name}" _sources _tests)
        if(_sources)
            target_sources(quillet_core PRIVATE ${_sources})
        endif()
        quillet_add_tests(${_name}_tests ${_tests})
    endforeach()
endfunction()

function(quillet_platform_folders)
    # Files directly under src/platform (geometry, property lists, backends).
    file(GLOB _root CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/platform/*.cpp")
    set(_root_tests)
    foreach(_f IN LISTS _root)
        if(_f MATCHES "_test\\.cpp$")
            list(APPEND _root_tests "${_f}")
        else()
            target_sources(quillet_core PRIVATE "${_f}")
        endif()
    endforeach()
    quillet_add_tests(platform_tests ${_root_tests})
    foreach(_name IN LISTS _quillet_platform_dirs)
        _quillet_collect("src/platform/${_name}" _sources _tests)
        if(_sources)
            target_sources(quillet_core PRIVATE ${_sources})
        endif()
        quillet_add_tests(platform_${_name}_tests ${_tests})
    endforeach()
endfunction()
