// CATransaction: groups layer changes. Nothing animates yet, so a change shows at once whatever
// the transaction says; its settings are kept (nested transactions see their own and restore
// the outer ones at commit) for the code that sets them, and a completion block runs when the
// outermost transaction commits, since no animation is left to wait for. Main thread only.
#pragma once

#include <functional>

namespace quillet {

class CATransaction {
public:
    CATransaction() = delete;

    static void begin();
    // Without a matching begin, does nothing.
    static void commit();
    // How deep the explicit transactions are nested (0 outside them).
    static int depth();

    // Off unless set in the current transaction.
    static bool disableActions();
    static void setDisableActions(bool disable);
    // 0.25 seconds unless set in the current transaction.
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    // Runs once, at the outermost commit; outside a transaction, at once.
    static void setCompletionBlock(std::function<void()> block);
};

}  // namespace quillet
