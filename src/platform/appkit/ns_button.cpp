#include "platform/appkit/ns_button.h"

#include "platform/concurrency/thread_checks.h"

namespace quillet {

CGFloat NSButton::alphaValue() const {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    return alphaValue_;
}

void NSButton::setAlphaValue(CGFloat alpha) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    alphaValue_ = alpha;
}

}  // namespace quillet
