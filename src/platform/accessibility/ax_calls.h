// The accessibility interface's calls on elements and observers. Synchronous, any thread;
// each may block its caller up to the messaging time-out; failures are codes, never
// exceptions.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/accessibility/ax_error.h"
#include "platform/accessibility/ax_observer.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/accessibility/cf_type.h"

namespace quillet {

AXUIElement AXUIElementCreateSystemWide();
AXUIElement AXUIElementCreateApplication(pid_t pid);

AXError AXUIElementCopyAttributeValue(const AXUIElement& element, const std::string& attribute, CFType& out);
AXError AXUIElementCopyAttributeNames(const AXUIElement& element, std::vector<std::string>& out);
AXError AXUIElementGetAttributeValueCount(const AXUIElement& element, const std::string& attribute,
                                          std::int64_t& count);
AXError AXUIElementIsAttributeSettable(const AXUIElement& element, const std::string& attribute, bool& settable);
AXError AXUIElementSetAttributeValue(const AXUIElement& element, const std::string& attribute, const CFType& value);
AXError AXUIElementCopyParameterizedAttributeValue(const AXUIElement& element, const std::string& attribute,
                                                   const CFType& parameter, CFType& out);
AXError AXUIElementCopyParameterizedAttributeNames(const AXUIElement& element, std::vector<std::string>& out);
AXError AXUIElementCopyActionNames(const AXUIElement& element, std::vector<std::string>& out);
AXError AXUIElementCopyActionDescription(const AXUIElement& element, const std::string& action, std::string& out);
AXError AXUIElementPerformAction(const AXUIElement& element, const std::string& action);
AXError AXUIElementCopyElementAtPosition(const AXUIElement& application, float x, float y, AXUIElement& out);
AXError AXUIElementGetPid(const AXUIElement& element, pid_t& pid);
AXError _AXUIElementGetWindow(const AXUIElement& element, std::uint32_t& windowNumber);

// On the system-wide element: the process-wide default (6 s until set; 0 restores it). On
// another element: that element's own time-out (0 returns it to the default).
AXError AXUIElementSetMessagingTimeout(const AXUIElement& element, float seconds);
// The time-out a call on the element waits for at most (the desktop's reading).
std::chrono::duration<double> AXMessagingTimeout(const AXUIElement& element);

AXError AXObserverCreate(pid_t pid, AXObserverCallback callback, AXObserver& out);
AXError AXObserverAddNotification(const AXObserver& observer, const AXUIElement& element,
                                  const std::string& notification, std::weak_ptr<void> refcon);
AXError AXObserverRemoveNotification(const AXObserver& observer, const AXUIElement& element,
                                     const std::string& notification);

}  // namespace quillet
