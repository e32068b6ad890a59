// The message of a named point event: its name, then its values in order, separated by
// spaces. Integers and floating-point values in their shortest exact form (computed
// milliseconds rounded to the microsecond first), yes/no as 1 or 0,
// texts in double quotes with quotes, backslashes and control characters escaped. Built only
// after the gate, by the events' own files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::Signposts::detail {

class SignpostMessage {
public:
    explicit SignpostMessage(std::string_view eventName) : text_(eventName) {}

    SignpostMessage& integer(std::int64_t value);
    SignpostMessage& unsignedInteger(std::uint64_t value);
    SignpostMessage& real(double value);
    // A computed duration in milliseconds, to the microsecond.
    SignpostMessage& milliseconds(double value);
    SignpostMessage& flag(bool value) { return integer(value ? 1 : 0); }
    SignpostMessage& text(std::string_view value);
    // A count that may be absent: -1 when it is.
    SignpostMessage& count(std::optional<std::int64_t> value) { return integer(value.value_or(-1)); }

    const std::string& str() const& { return text_; }
    std::string str() && { return std::move(text_); }

private:
    std::string text_;
};

// Milliseconds from a time on the media clock (CACurrentMediaTime) to now.
double msSinceMediaTime(double start);
// Milliseconds from an absolute time (CFAbsoluteTimeGetCurrent) to now.
double msSinceAbsoluteTime(double start);
// Whether the running task is cancelled.
bool currentTaskCancelled();

}  // namespace quillet::Signposts::detail
