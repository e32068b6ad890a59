// InsertionPostGuard: keeps one insertion's events from reaching an application other than its
// target. Events posted at the HID tap go to whatever application is frontmost when they arrive,
// so before each pair posted there the guard checks that the frontmost application is still the
// target (by process identifier when the target has one, else by bundle identifier). Once a check
// fails, the guard refuses every later pair of that insertion, wherever it goes. Pairs posted to a
// process are not checked. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "completion/acceptance/insertion_target.h"
#include "completion/acceptance/synthesized_key_events.h"

namespace quillet {

class InsertionPostGuard {
public:
    explicit InsertionPostGuard(const InsertionTarget& target) : pid_(target.pid), bundle_(target.bundleIdentifier) {}

    // Whether the next pair for the destination may be posted.
    bool allows(EventTarget destination);
    // The same as a gate for postTextAsKeyEvents and postKey; it refers to the guard, which must
    // outlive the call it is given to.
    PostGate gate(EventTarget destination) {
        return [this, destination] { return allows(destination); };
    }
    bool stopped() const { return stopped_; }

    // Whether the frontmost application is the target. A target known by neither pid nor bundle
    // identifier cannot be checked and always is.
    static bool frontmostIsTarget(std::optional<std::int32_t> pid, std::string_view bundleIdentifier);

private:
    std::optional<std::int32_t> pid_;
    std::string bundle_;
    bool stopped_ = false;
};

}  // namespace quillet
