// The small values the update cycle and its decode jobs hand each other: the answer a running
// generation gets at every step, what to do with a served result's correction, the deferral a
// decode job throws instead of generating, and the kind of a decode job. The manager names
// each as CompletionManager::Name.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "completion/acceptance/autocorrection_support.h"
#include "completion/manager/completion_records.h"
#include "foundation/bytes.h"
#include "foundation/error.h"
#include "platform/concurrency/task.h"

namespace quillet {

// Whether the line a generation runs for still fits the latest typed line.
struct InputCheck {
    enum class Kind {
        extend,  // the latest line is the generation's line followed by `bytes`
        keep,    // go on
        abort,   // stop the generation
    };
    Kind kind = Kind::keep;
    Bytes bytes;  // only for `extend`

    static InputCheck extend(Bytes bytes) { return {Kind::extend, std::move(bytes)}; }
    static InputCheck keep() { return {Kind::keep, {}}; }
    static InputCheck abort() { return {Kind::abort, {}}; }

    friend bool operator==(const InputCheck&, const InputCheck&) = default;
};

// What the serving step does with the correction of the result it is about to serve.
struct ServedAutocorrectResolution {
    enum class Kind {
        display,             // serve it with `correction` attached
        none,                // serve it unchanged
        suppressCompletion,  // serve nothing in this cycle
    };
    Kind kind = Kind::none;
    std::optional<ACS::ACR> correction;  // only for `display`

    static ServedAutocorrectResolution display(ACS::ACR correction) { return {Kind::display, std::move(correction)}; }
    static ServedAutocorrectResolution none() { return {Kind::none, std::nullopt}; }
    static ServedAutocorrectResolution suppressCompletion() { return {Kind::suppressCompletion, std::nullopt}; }

    friend bool operator==(const ServedAutocorrectResolution&, const ServedAutocorrectResolution&) = default;
};

// Thrown by a decode job that leaves the generation to a preload already running (preloadAhead):
// the cycle waits for `waitFor` when there is one, and has nothing to wait for otherwise.
class CompletionGenerationDeferral : public Error {
public:
    using DecodeTask = TaskHandle<CompletionManagerRecords::InFlightDecode::Outcome>;

    explicit CompletionGenerationDeferral(std::optional<DecodeTask> task)
        : Error("CompletionGenerationDeferral.preloadAhead"), waitFor(std::move(task)) {}
    static CompletionGenerationDeferral preloadAhead(std::optional<DecodeTask> task) {
        return CompletionGenerationDeferral(std::move(task));
    }

    std::optional<DecodeTask> waitFor;
};

// A decode job: a preload the per-key handler starts ahead of the cycle (with the count of the
// program's own edits not yet confirmed when it starts), or one the cycle starts itself.
struct CompletionDecodeJob {
    enum class Kind { preload, confirmed };
    Kind kind = Kind::confirmed;
    std::int64_t editsAhead = 0;  // only for `preload`: the edits it was started ahead of

    static CompletionDecodeJob preload(std::int64_t editsAhead) { return {Kind::preload, editsAhead}; }
    static CompletionDecodeJob confirmed() { return {Kind::confirmed, 0}; }

    // Every job but a confirmed one counts as a preload in telemetry.
    bool isPreloadJob() const { return kind != Kind::confirmed; }

    friend bool operator==(const CompletionDecodeJob&, const CompletionDecodeJob&) = default;
};

}  // namespace quillet
