/*
 * Keeps one process-wide list of wake observers, built on first use, and passes additions and
 * notifications on to it.
 */
#include "platform/concurrency/runtime_wake.h"

namespace quillet {

namespace {

ObserverList<void()>& observers() {
    static ObserverList<void()> list;
    return list;
}

}  // namespace

ObserverToken addRuntimeWakeObserver(std::function<void()> observer) { return observers().add(std::move(observer)); }

void notifyRuntimeWake() { observers().notify(); }

}  // namespace quillet
