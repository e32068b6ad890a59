// The platform's NSException: what a framework raises for a programming fault (a range out
// of bounds, an inconsistent state) rather than for an expected failure. The stand-ins raise
// one where the platform does; callers that must survive it catch it with catchNSException.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace quillet {

class NSException : public std::exception {
public:
    static constexpr const char* NSRangeException = "NSRangeException";
    static constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
    static constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";

    NSException(std::string name, std::optional<std::string> reason)
        : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + ": " + reason_.value_or("nil")) {}

    const std::string& name() const { return name_; }
    const std::optional<std::string>& reason() const { return reason_; }
    // "<name>: <reason>", "nil" standing for a missing reason.
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string name_;
    std::optional<std::string> reason_;
    std::string what_;
};

}  // namespace quillet
