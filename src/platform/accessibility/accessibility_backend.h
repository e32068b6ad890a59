// The backend behind the accessibility calls: the simulated desktop in tests, the demo and
// production (a headless process has no access to other programs' elements). While none is
// installed a default desktop answers: trusted, and no other application to read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/accessibility/ax_error.h"
#include "platform/accessibility/ax_observer.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/accessibility/cf_type.h"

namespace quillet {

class AccessibilityBackend {
public:
    virtual ~AccessibilityBackend() = default;
    virtual bool isProcessTrusted() = 0;
    virtual void recordTrustPrompt() = 0;

    // The calls of ax_calls.h; each answers kAXErrorCannotComplete unless a desktop serves it.
    virtual AXError copyAttributeValue(const AXUIElement& element, const std::string& attribute, CFType& out);
    virtual AXError copyAttributeNames(const AXUIElement& element, std::vector<std::string>& out);
    virtual AXError getAttributeValueCount(const AXUIElement& element, const std::string& attribute,
                                           std::int64_t& count);
    virtual AXError isAttributeSettable(const AXUIElement& element, const std::string& attribute, bool& settable);
    virtual AXError setAttributeValue(const AXUIElement& element, const std::string& attribute, const CFType& value);
    virtual AXError copyParameterizedAttributeValue(const AXUIElement& element, const std::string& attribute,
                                                    const CFType& parameter, CFType& out);
    virtual AXError copyParameterizedAttributeNames(const AXUIElement& element, std::vector<std::string>& out);
    virtual AXError copyActionNames(const AXUIElement& element, std::vector<std::string>& out);
    virtual AXError copyActionDescription(const AXUIElement& element, const std::string& action, std::string& out);
    virtual AXError performAction(const AXUIElement& element, const std::string& action);
    virtual AXError copyElementAtPosition(const AXUIElement& application, float x, float y, AXUIElement& out);
    virtual AXError getWindow(const AXUIElement& element, std::uint32_t& windowNumber);
    virtual AXError createObserver(pid_t pid, AXObserverCallback callback, AXObserver& out);
    virtual AXError addNotification(const AXObserver& observer, const AXUIElement& element,
                                    const std::string& notification, std::weak_ptr<void> refcon);
    virtual AXError removeNotification(const AXObserver& observer, const AXUIElement& element,
                                       const std::string& notification);

    // While none is installed the default desktop answers: trusted.
    static std::shared_ptr<AccessibilityBackend> installed();
    // Returns the previous one (none for the default); none restores the default.
    static std::shared_ptr<AccessibilityBackend> install(std::shared_ptr<AccessibilityBackend> backend);
};

}  // namespace quillet
