// What the decode job learns when it asks whether the previous result still covers the typed
// line: re-serve it (with the completion that matched), decode, or show nothing because the
// word before the caret is a typo whose correction is not to be shown.
#pragma once

#include <optional>
#include <utility>

#include "completion/manager/completion_records.h"

namespace quillet {

struct PreviousCompletionReuse {
    using CompletionResult = CompletionManagerRecords::CompletionResult;
    enum class Kind { reuse, notApplicable, suppressCompletion };

    Kind kind = Kind::notApplicable;
    std::optional<CompletionResult> result;                  // only for `reuse`
    std::optional<CompletionResult::Completion> completion;  // only for `reuse`

    static PreviousCompletionReuse reuse(CompletionResult result, CompletionResult::Completion completion) {
        return {Kind::reuse, std::move(result), std::move(completion)};
    }
    static PreviousCompletionReuse notApplicable() { return {Kind::notApplicable, std::nullopt, std::nullopt}; }
    static PreviousCompletionReuse suppressCompletion() {
        return {Kind::suppressCompletion, std::nullopt, std::nullopt};
    }
};

}  // namespace quillet
