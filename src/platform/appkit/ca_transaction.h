// CATransaction: groups layer changes. Inside an explicit transaction that does not disable
// actions a standalone layer's opacity change animates over the transaction's duration (views'
// backing layers change at once); nested transactions see their own settings and restore the
// outer ones at commit. Completion blocks run at the outermost commit, or on the main queue once
// the transaction's animations are over when it started some. Main thread only.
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
    // Runs once, at the outermost commit (after its animations); outside a transaction, at once.
    static void setCompletionBlock(std::function<void()> block);
    // From the layers: an animation of the open transaction ends at that media time.
    static void noteAnimation(double endTime);
};

}  // namespace quillet
