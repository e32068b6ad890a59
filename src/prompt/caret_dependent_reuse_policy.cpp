/*
 * Turns a reuse policy into a token position in the new prompt up to which cached text may be
 * moved. The policy is stored as text, converted through one table in both directions, and
 * observed through a single shared setting.
 */
#include "prompt/caret_dependent_reuse_policy.h"

#include <algorithm>

#include "generation/generation_preference_keys.h"
#include "preferences/preference_observer.h"

namespace quillet {

std::string_view rawValue(UTRP policy) {
    for (const auto& [value, raw] : kUTRPRawValues) {
        if (value == policy) return raw;
    }
    // Reached only for a value outside the table.
    return {};
}

std::optional<UTRP> utrpFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : kUTRPRawValues) {
        if (raw == text) return value;
    }
    return std::nullopt;
}

PreferenceObserver<UTRP>& cursorTextReuseSetting() {
    // Created on the first call and kept for the process, so all callers share one observer.
    static const auto observer = PreferenceObserver<UTRP>::create(
        MainAppPreferences::sharedInstance(), GenerationPreferenceKeys::cursorTextReuse, UTRP::sameField);
    return *observer;
}

int cursorChunkStart(std::span<const PCH> chunks, int targetLimit) {
    for (const PCH& chunk : chunks) {
        // A chunk may start beyond the limit: a start of 65 with a limit of 50 gives 50.
        if (isCursorSection(chunk.id.section)) return std::min(chunk.range.lowerBound, targetLimit);
    }
    return targetLimit;
}

int reuseLimit(UTRP policy, std::span<const PCH> chunks, int targetLimit, bool startsFieldSession) {
    switch (policy) {
        case UTRP::always:
            return targetLimit;
        case UTRP::never:
            return cursorChunkStart(chunks, targetLimit);
        case UTRP::sameField:
            return startsFieldSession ? cursorChunkStart(chunks, targetLimit) : targetLimit;
    }
    return targetLimit;
}

}  // namespace quillet
