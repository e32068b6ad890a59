// Whether this process is a trusted accessibility client, from the installed desktop.
#pragma once

#include <memory>

namespace quillet {

// The option of AXIsProcessTrustedWithOptions that asks the user to grant trust.
inline constexpr const char kAXTrustedCheckOptionPrompt[] = "AXTrustedCheckOptionPrompt";

bool AXIsProcessTrusted();
// With `prompt`, a request for trust is recorded; nobody is asked.
bool AXIsProcessTrustedWithOptions(bool prompt);

class AccessibilityBackend {
public:
    virtual ~AccessibilityBackend() = default;
    virtual bool isProcessTrusted() = 0;
    virtual void recordTrustPrompt() = 0;

    // While none is installed the default desktop answers: trusted.
    static std::shared_ptr<AccessibilityBackend> installed();
    // Returns the previous one (none for the default); none restores the default.
    static std::shared_ptr<AccessibilityBackend> install(std::shared_ptr<AccessibilityBackend> backend);
};

}  // namespace quillet
