// The system's table of installed event taps (CGGetEventTapList), with the platform's entry
// layout and error codes.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace quillet {

enum class CGError : std::int32_t {
    success = 0,
    failure = 1000,
    illegalArgument = 1001,
    invalidConnection = 1002,
    noneAvailable = 1011,
};

using CGEventMask = std::uint64_t;

// The taps' places and options, with the platform's values.
enum class CGEventTapLocation : std::uint32_t { hidEventTap = 0, sessionEventTap = 1, annotatedSessionEventTap = 2 };
enum class CGEventTapOptions : std::uint32_t { defaultTap = 0, listenOnly = 1 };

struct CGEventTapInformation {
    std::uint32_t eventTapID = 0;
    CGEventTapLocation tapPoint = CGEventTapLocation::sessionEventTap;
    CGEventTapOptions options = CGEventTapOptions::listenOnly;
    CGEventMask eventsOfInterest = 0;
    pid_t tappingProcess = 0;
    pid_t processBeingTapped = 0;  // 0: every process
    bool enabled = true;
    float minUsecLatency = 0;
    float avgUsecLatency = 0;
    float maxUsecLatency = 0;
};

// Without a list: `eventTapCount` receives the number of installed taps. With one: up to
// `maxNumberOfTaps` entries are copied and `eventTapCount` receives how many were.
CGError CGGetEventTapList(std::uint32_t maxNumberOfTaps, CGEventTapInformation* tapList, std::uint32_t* eventTapCount);

}  // namespace quillet
