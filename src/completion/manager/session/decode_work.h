// DecodeWork: what the field session keeps of its decodes: the decode job running for the field
// (a confirmed job or a preload ahead of the edits), the result a finished job staged for the
// next cycle, and whether the session's first generation is still to come.
#pragma once

#include <optional>
#include <utility>

#include "completion/manager/completion_records.h"
#include "foundation/identifiers/uuid.h"

namespace quillet {

struct SessionPartsTestAccess;

class DecodeWork {
public:
    using Records = CompletionManagerRecords;
    using InFlightDecode = Records::InFlightDecode;
    using SR = Records::SR;

    // ---- The running job -----------------------------------------------------------------------
    const std::optional<InFlightDecode>& running() const { return inFlightDecode_; }
    // A new job takes the place of the one before, which the caller cancelled or joined.
    void start(InFlightDecode decode) { inFlightDecode_ = std::move(decode); }
    // The job with this id ended: it is let go, and a later job stays.
    void finished(const UUID& id) {
        if (inFlightDecode_ && inFlightDecode_->id == id) inFlightDecode_.reset();
    }
    // The running job is cancelled and let go; cancelPreload does so only to a preload.
    void cancel();
    void cancelPreload();

    // ---- The staged result ---------------------------------------------------------------------
    const std::optional<SR>& staged() const { return stagedResult_; }
    void stage(SR staged) { stagedResult_ = std::move(staged); }
    void dropStaged() { stagedResult_.reset(); }
    // A preload's result goes, a confirmed job's stays.
    void dropStagedPreload() {
        if (stagedResult_ && !stagedResult_->anchorConfirmed) stagedResult_.reset();
    }
    // The staged result leaves to be served. Only while one is staged.
    Records::CompletionResult takeStaged() {
        Records::CompletionResult result = std::move(stagedResult_->result);
        stagedResult_.reset();
        return result;
    }

    // ---- The session's first generation --------------------------------------------------------
    // The start awaits it; a run that loaded nothing hands the mark back.
    void awaitFirstGeneration() { pendingFirstGenerationOfFieldSession_ = true; }
    // True once, for the generation that is the session's first.
    bool takeFirstGeneration() { return std::exchange(pendingFirstGenerationOfFieldSession_, false); }

    // Parts compare by whether a job runs and a result is staged, not by which: see KeptTask.
    friend bool operator==(const DecodeWork& a, const DecodeWork& b) {
        return a.inFlightDecode_.has_value() == b.inFlightDecode_.has_value() &&
               a.stagedResult_.has_value() == b.stagedResult_.has_value() &&
               a.pendingFirstGenerationOfFieldSession_ == b.pendingFirstGenerationOfFieldSession_;
    }

private:
    friend struct SessionPartsTestAccess;

    std::optional<InFlightDecode> inFlightDecode_;
    std::optional<SR> stagedResult_;
    bool pendingFirstGenerationOfFieldSession_ = false;
};

}  // namespace quillet
