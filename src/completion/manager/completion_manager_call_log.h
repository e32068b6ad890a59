// The names of the completion manager's operations in the order they ran, for the tests that
// check what the focus tracking, the update cycle and the accepts asked of it. Calls are kept
// only while a test has installed a log (CompletionManager::installCallLog); the shipped program
// installs none, so nothing grows with the field's notifications.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/locked.h"

namespace quillet {

class CompletionManagerCallLog final {
public:
    void append(std::string_view call) {
        calls_.withLock([&](auto& calls) { calls.emplace_back(call); });
    }
    std::vector<std::string> calls() const { return calls_.value(); }
    void clear() {
        calls_.withLock([](auto& calls) { calls.clear(); });
    }
    // How often `call` ran since the last clear.
    int count(std::string_view call) const {
        return calls_.withLock(
            [&](const auto& calls) { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); });
    }

private:
    Locked<std::vector<std::string>> calls_;
};

}  // namespace quillet
