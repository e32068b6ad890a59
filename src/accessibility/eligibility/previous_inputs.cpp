// The earlier inputs a focused field's prompt may show, and the person's name beside them.
#include "accessibility/completion_accessibility_monitor.h"
#include "storage/context_properties.h"

namespace quillet {

std::optional<std::string> CompletionAccessibilityMonitor::userFullName() {
    return ContextAppProperties::currentOsUsername();
}

}  // namespace quillet
