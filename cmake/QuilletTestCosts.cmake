# What a test case costs beyond one core, declared to ctest so that `ctest -j N` keeps the sum
# of what runs at once within N: PROCESSORS for a case that keeps more than one thread busy, a
# RESOURCE_LOCK for cases that cannot run beside each other. Every other case runs its model on
# one thread (the test main stores that) on the manual runtime, so one core is its cost.
#
# ctest reads this file after each test program's discovered cases (quillet_add_tests adds it
# behind gtest_discover_tests), with QUILLET_TEST_LIST naming the variable that lists them; a
# case is matched by a regular expression over its full name.

function(_quillet_cost pattern)
    foreach(_test IN LISTS ${QUILLET_TEST_LIST})
        if(_test MATCHES "${pattern}")
            set_tests_properties("${_test}" PROPERTIES ${ARGN})
        endif()
    endforeach()
endfunction()

if(NOT DEFINED QUILLET_TEST_LIST OR NOT DEFINED ${QUILLET_TEST_LIST})
    return()
endif()

# The demo's session decodes with the simulated Mac's cores (ten, or the host's threads when it
# has fewer), in-process or as the program; one at a time.
_quillet_cost("^DemoSessionTest\\.(EveryStep|WithoutAHome|AGivenHome)" PROCESSORS 10 RESOURCE_LOCK quillet_demo)
_quillet_cost("^DemoSessionProgramTest\\.TheProgramPrintsTheNumberedSteps" PROCESSORS 10 RESOURCE_LOCK quillet_demo)
# Tests about threads: two decode threads, or a pool of three.
_quillet_cost("^SearchTest\\.TheSamplingRunsOnNoMoreThreadsThanTheDecode$" PROCESSORS 2)
_quillet_cost("^ConcurrentPerform\\.(APoolOnDemand|AWideLoops|TheProcessPool)" PROCESSORS 3)
