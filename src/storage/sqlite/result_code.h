// SQLite's primary result codes. The library reports extended codes (a primary code in the low
// byte, a detail above it); callers decide on the primary code alone.
#pragma once

namespace quillet {

enum class ResultCode : int {
    ok = 0,
    error = 1,
    internal = 2,
    permission = 3,
    abort = 4,
    busy = 5,
    locked = 6,
    noMemory = 7,
    readOnly = 8,
    interrupt = 9,
    ioError = 10,
    corrupt = 11,
    notFound = 12,
    full = 13,
    cantOpen = 14,
    protocol = 15,
    empty = 16,
    schema = 17,
    tooBig = 18,
    constraint = 19,
    mismatch = 20,
    misuse = 21,
    noLargeFileSupport = 22,
    authorization = 23,
    format = 24,
    range = 25,
    notADatabase = 26,
    notice = 27,
    warning = 28,
    row = 100,
    done = 101,
};

constexpr ResultCode primaryResultCode(int extendedResultCode) {
    return static_cast<ResultCode>(extendedResultCode & 0xff);
}

}  // namespace quillet
