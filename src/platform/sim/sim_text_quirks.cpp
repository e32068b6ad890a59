// The quirks of simulated fields' text answers: applications that expose no value, count more
// characters than they give, answer range queries short, refuse them, or answer them with
// something that is no string.
#include <algorithm>

#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_desktop.h"

namespace quillet::sim {

void SimTextModel::setQuirks(const SimTextQuirks& quirks) {
    std::lock_guard lock(owner_.desktop_.mutex_);
    quirks_ = quirks;
}

bool SimTextModel::quirkHides(const std::string& name) const {
    return quirks_.noValue && name == NSAccessibilityValueAttribute;
}

std::optional<AXError> SimTextModel::quirkAttribute(const std::string& name, CFType& out) const {
    if (name != NSAccessibilityNumberOfCharactersAttribute) return std::nullopt;
    if (quirks_.reportedCharacterCount) {
        out = *quirks_.reportedCharacterCount;
        return kAXErrorSuccess;
    }
    if (quirks_.extraCharactersAtEnd != 0) {
        out = static_cast<std::int64_t>(text_.size()) + quirks_.extraCharactersAtEnd;
        return kAXErrorSuccess;
    }
    return std::nullopt;
}

std::optional<AXError> SimTextModel::quirkParameterizedAttribute(const std::string& name, const CFType& parameter,
                                                                 CFType& out) const {
    if (name != NSAccessibilityStringForRangeParameterizedAttribute || secure_) return std::nullopt;
    if (quirks_.refusedRangeQueries) return *quirks_.refusedRangeQueries;
    if (quirks_.rangeAnswersNotStrings) {
        out = std::int64_t{0};
        return kAXErrorSuccess;
    }
    if (quirks_.extraCharactersAtEnd == 0 && quirks_.shortenedAnswers == 0) return std::nullopt;
    const auto value = parameter.axValue();
    const auto range = value ? AXValueGetValue<CFRange>(*value) : std::nullopt;
    const auto length = static_cast<std::int64_t>(text_.size());
    const std::int64_t counted = length + std::max<std::int64_t>(quirks_.extraCharactersAtEnd, 0);
    if (!range || range->location < 0 || range->length < 0 || range->location > counted ||
        range->length > counted - range->location) {
        return kAXErrorIllegalArgument;
    }
    const std::int64_t from = std::min(range->location, length);
    std::int64_t to = std::min(range->location + range->length, length);
    if (range->location + range->length < length) to = std::max(from, to - quirks_.shortenedAnswers);
    out = unicode::fromUtf16(
        std::u16string_view(text_).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    return kAXErrorSuccess;
}

}  // namespace quillet::sim
