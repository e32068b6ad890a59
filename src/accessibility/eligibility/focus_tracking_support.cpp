/*
 * Answers small questions about an element, a process or the manager's session, so that the focus
 * tracking can compare hosts and write its diagnostic lines in one way. A page's host is found by
 * going from the element to its web area, to the area's address and to the host, and a missing
 * step yields none. Session values are read under their locks.
 */
#include "accessibility/eligibility/focus_tracking_support.h"

#include <cstdio>

#include "accessibility/accessibility_constants.h"
#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/eligibility/monitored_completion_manager.h"
#include "accessibility/focus_tracking_settings.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/net/url.h"

namespace quillet::focus_tracking {

std::optional<std::string> bundleIdentifier(std::int32_t pid) {
    const std::shared_ptr<NSRunningApplication> app = NSRunningApplication::runningApplication(pid);
    if (!app) return std::nullopt;
    return app->bundleIdentifier();
}

std::optional<URL> pageURL(const AXUIElement& element) {
    const std::optional<AXUIElement> area = webArea(element);
    if (!area) return std::nullopt;
    return webAreaURL(*area);
}

std::optional<std::string> pageHost(const AXUIElement& element) {
    const std::optional<URL> url = pageURL(element);
    if (!url) return std::nullopt;
    return url->percentEncodedHost();
}

std::string normalizedHost(std::string_view host) {
    std::string normalized = unicode::lowercased(host);
    if (normalized.starts_with("www.")) normalized.erase(0, 4);
    return normalized;
}

std::optional<std::string> normalizedHostOf(const std::optional<std::string>& host) {
    if (!host) return std::nullopt;
    return normalizedHost(*host);
}

std::optional<std::string> contextDomain(const MonitoredCompletionManager& manager) {
    return manager.context.withLock([](const auto& context) -> std::optional<std::string> {
        if (!context) return std::nullopt;
        return context->appProperties.domain();
    });
}

std::optional<AXUIElement> observedElement(const MonitoredCompletionManager& manager) {
    return manager._observedUIElement.withLock([](const auto& holder) { return holder.value(); });
}

void trace() {
    if (focusTraceLoggingSetting().value()) Log::log(LogLevel::info, std::string_view());
}

void captureLine(const char* format, const std::optional<std::string>& bundleIdentifier, std::int32_t pid,
                 const std::optional<std::string>& role) {
    DLS& capture = DLS::shared();
    if (!capture.isCapturing()) return;
    const std::string app = bundleIdentifier ? *bundleIdentifier : std::to_string(pid);
    const std::string roleText = role.value_or("?");
    // The first call only measures. The format must take exactly two strings, the application and
    // then the role. For a line of 12 characters the buffer gets 13, because the second call also
    // writes a terminating zero, which the resize then cuts off.
    const int length = std::snprintf(nullptr, 0, format, app.c_str(), roleText.c_str());
    if (length <= 0) return;
    std::string line(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(line.data(), line.size(), format, app.c_str(), roleText.c_str());
    line.resize(static_cast<std::size_t>(length));
    capture.append(AccessibilityConstants::kFocusCaptureTag, line);
}

}  // namespace quillet::focus_tracking
