# The bundle's build number (CFBundleVersion): a whole number the sync's payloads carry as a
# signed 32-bit value, so one from 2^31 on would make every record fail to encode. Included by
# the top-level list; run with -P and -DQUILLET_BUILD_NUMBER=... it checks that value alone.
function(quillet_check_build_number value)
    if(NOT value MATCHES "^[0-9]+$")
        message(FATAL_ERROR "QUILLET_BUILD_NUMBER must be a whole number, not '${value}'")
    endif()
    string(REGEX REPLACE "^0+([0-9])" "\\1" digits "${value}")
    string(LENGTH "${digits}" length)
    if(length GREATER 10 OR (length EQUAL 10 AND digits STRGREATER "2147483647"))
        message(FATAL_ERROR "QUILLET_BUILD_NUMBER must be below 2147483648, not '${value}'")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    quillet_check_build_number("${QUILLET_BUILD_NUMBER}")
endif()
