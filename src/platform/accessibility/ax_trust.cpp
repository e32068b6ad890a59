#include "platform/accessibility/ax_trust.h"

#include "foundation/installed.h"

namespace quillet {

namespace {

class DefaultDesktop final : public AccessibilityBackend {
public:
    bool isProcessTrusted() override { return true; }
    void recordTrustPrompt() override {}
};

Installed<AccessibilityBackend>& slot() {
    static Installed<AccessibilityBackend> backend(std::make_shared<DefaultDesktop>());
    return backend;
}

}  // namespace

std::shared_ptr<AccessibilityBackend> AccessibilityBackend::installed() { return slot().get(); }

std::shared_ptr<AccessibilityBackend> AccessibilityBackend::install(std::shared_ptr<AccessibilityBackend> backend) {
    return slot().install(std::move(backend));
}

bool AXIsProcessTrusted() { return AccessibilityBackend::installed()->isProcessTrusted(); }

bool AXIsProcessTrustedWithOptions(bool prompt) {
    const auto backend = AccessibilityBackend::installed();
    if (prompt) backend->recordTrustPrompt();
    return backend->isProcessTrusted();
}

}  // namespace quillet
