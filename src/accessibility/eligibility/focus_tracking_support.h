// Small reads shared by the focus tracking's files: the bundle identifier of a process, the
// host of the page an element shows, the domain of the manager's field session, the trace
// entry and the capture lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility/ax_ui_element.h"
#include "platform/net/url.h"

namespace quillet {

class MonitoredCompletionManager;

namespace focus_tracking {

// The running application's bundle identifier; none when either is missing.
std::optional<std::string> bundleIdentifier(std::int32_t pid);
// The address of the element's web area; none outside web pages.
std::optional<URL> pageURL(const AXUIElement& element);
// The percent-encoded host of the element's page address; none outside web pages.
std::optional<std::string> pageHost(const AXUIElement& element);
// Lower-cased, without one leading "www.".
std::string normalizedHost(std::string_view host);
std::optional<std::string> normalizedHostOf(const std::optional<std::string>& host);
// The domain of the field session's application properties; none without a session.
std::optional<std::string> contextDomain(const MonitoredCompletionManager& manager);
// The observed element of the manager's field session.
std::optional<AXUIElement> observedElement(const MonitoredCompletionManager& manager);
// An info entry without text, when the trace switch is on.
void trace();
// A capture line from the format, while a capture runs; the application as its bundle
// identifier or, without one, its process identifier.
void captureLine(const char* format, const std::optional<std::string>& bundleIdentifier, std::int32_t pid,
                 const std::optional<std::string>& role = std::nullopt);

}  // namespace focus_tracking

}  // namespace quillet
