// The handle of one registration: when the last reference goes away, the registration ends.
#pragma once

#include <functional>
#include <utility>

namespace quillet {

class PreferenceObserverToken {
public:
    // cleanup runs once, from whichever thread drops the last reference.
    explicit PreferenceObserverToken(std::function<void()> cleanup) : cleanup_(std::move(cleanup)) {}
    ~PreferenceObserverToken() {
        if (cleanup_) cleanup_();
    }
    PreferenceObserverToken(const PreferenceObserverToken&) = delete;
    PreferenceObserverToken& operator=(const PreferenceObserverToken&) = delete;

private:
    std::function<void()> cleanup_;
};

}  // namespace quillet
