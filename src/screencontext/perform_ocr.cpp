/*
 * Runs text recognition on a captured image under two bounds: a limit on how many run at once and
 * a time-out for the caller. performOCR takes a slot, then starts a time-out task and a
 * recognition on the global executor, both holding one Recognition object that resumes the caller
 * once. The slot follows the recogniser and not the caller, so a recognition that has timed out
 * still counts against the limit until it returns. The slot count and the skip flag are shared by
 * the whole process and changed under their locks.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "analytics/analytics_wrapper.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "platform/appkit/vision.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/continuation.h"
#include "platform/concurrency/executor.h"
#include "preferences/preference_observer.h"
#include "screencontext/text_field_context_capture.h"
#include "screencontext/transcript.h"

namespace quillet {

namespace {

using Transcript = VNRecognizeTextRequestTranscript;
using Result = std::optional<std::string>;

constexpr std::size_t kMinimumWordLength = 3;
constexpr float kVerticalGapTolerance = 0.01f;
constexpr float kMinimumConfidence = 0.1f;
// A fraction of the image height: in an image 1000 pixels high, 0.004 is 4 pixels.
constexpr float kMinimumTextHeight = 0.004f;
// A stored time-out beyond this would overflow the clock's arithmetic.
constexpr double kLongestTimeout = 86400;

bool verbose() { return TextFieldContextCapture::verboseScreenshotLogging().value(); }

// The finite check must come before std::min, which would hand a NaN straight back. Stored -1, NaN
// and infinity give 0, 3 stays 3, and 1e300 gives 86400.
double timeoutSeconds() {
    const double stored = TextFieldContextCapture::ocrTimeout().value();
    if (!std::isfinite(stored) || stored < 0) return 0;
    return std::min(stored, kLongestTimeout);
}

// One admitted recognition: the waiting caller, resumed exactly once by whichever of the
// result, the failure and the time-out comes first.
class Recognition {
public:
    Recognition(Continuation<Result> continuation, Clock::time_point deadline)
        : continuation_(std::move(continuation)), deadline_(deadline) {}

    // The exchange marks the recognition as answered and returns the old flag in one locked step,
    // so of two threads arriving together just one sees false and resumes. Later values are
    // dropped without a sign to their sender.
    void resumeOnce(Result value) {
        const bool first = resumed_.withLock([](bool& resumed) { return !std::exchange(resumed, true); });
        // Outside the lock: a resume may run the caller inline.
        if (first) continuation_.resume(std::move(value));
    }

    // A result that arrives after the deadline is the time-out's: the caller has been told
    // none (or is about to be).
    void deliver(Result value) {
        // The deadline itself already counts as late: with a limit of 3 s an answer at 2.9 s
        // passes and one at 3.0 s becomes none. With a limit of 0 the deadline is the start time,
        // so no result passes.
        if (Clock::now() >= deadline_) value.reset();
        resumeOnce(std::move(value));
    }

    void setTimeoutTask(TaskHandle<void> task) {
        timeoutTask_.withLock([&](std::optional<TaskHandle<void>>& slot) { slot = std::move(task); });
    }
    // Also lets go of the task, whose body holds this recognition.
    void cancelTimeout() {
        // The handle is moved out under the lock and cancelled after it. A second call finds the
        // slot empty and does nothing.
        const auto task = timeoutTask_.withLock(
            [](std::optional<TaskHandle<void>>& slot) { return std::exchange(slot, std::nullopt); });
        if (task) task->cancel();
    }

private:
    Continuation<Result> continuation_;
    Clock::time_point deadline_;
    Locked<bool> resumed_;
    Locked<std::optional<TaskHandle<void>>> timeoutTask_;
};

// The three filter settings are read when the results arrive, not when the recognition was asked
// for. Missing results give none, and observations that cannot be converted are left out before
// the lines are joined into a transcript.
Result transcriptOf(const VNRecognizeTextRequest& request, const std::optional<TextFieldXRange>& range) {
    const bool strict = TextFieldContextCapture::strictTranscriptLineFilter().value();
    const bool join = TextFieldContextCapture::joinAdjacentTranscriptLines().value();
    const bool smart = TextFieldContextCapture::smartTranscriptParagraphs().value();
    const auto& results = request.results();
    if (!results) return std::nullopt;
    std::vector<Transcript::TranscriptObservation> observations;
    observations.reserve(results->size());
    for (const auto& result : *results) {
        if (auto observation = Transcript::TranscriptObservation::fromObservation(result)) {
            observations.push_back(std::move(*observation));
        }
    }
    return Transcript::transcript(observations, kMinimumWordLength, range, strict, join, smart, kVerticalGapTolerance,
                                  kMinimumConfidence);
}

void noteFailure(std::string_view description) {
    auto& capture = DLS::shared();
    if (capture.isCapturing()) capture.append(DLS::kEventLabel, "Text recognition failed: " + std::string(description));
}

void recognize(const std::shared_ptr<Recognition>& recognition, const CGImage& image,
               const std::optional<TextFieldXRange>& range) {
    // The handler captures the shared pointer by value, so the recognition stays alive for it even
    // after the caller has been answered by the time-out.
    auto request = std::make_shared<VNRecognizeTextRequest>(
        [recognition, range](VNRecognizeTextRequest& performed, const NSError* error) {
            if (error) return;  // the failure below answers the caller
            recognition->deliver(transcriptOf(performed, range));
        });
    request->recognitionLevel = VNRequestTextRecognitionLevel::accurate;
    request->minimumTextHeight = kMinimumTextHeight;
    request->automaticallyDetectsLanguage = true;
    request->usesLanguageCorrection = TextFieldContextCapture::ocrUsesLanguageCorrection();
    try {
        // Blocks this thread until the recogniser is done, which is why performOCR calls it from
        // the global executor.
        VNImageRequestHandler(image).perform({request});
    } catch (const NSError& error) {
        noteFailure(error.localizedDescription());
        // Has no effect if the time-out has already answered. The failure is noted in the capture
        // either way.
        recognition->resumeOnce(std::nullopt);
    } catch (const std::exception& error) {
        noteFailure(error.what());
        recognition->resumeOnce(std::nullopt);
    }
}

}  // namespace

Locked<std::int64_t>& TextFieldContextCapture::ocrInFlightCount() {
    // A function-local static: one counter for the process, built on first use.
    static Locked<std::int64_t> count{0};
    return count;
}

Locked<bool>& TextFieldContextCapture::ocrSkipReported() {
    static Locked<bool> reported{false};
    return reported;
}

// Comparing and counting happen under one lock; apart, two callers could both see 3 of 4 slots
// taken and both go in. A limit below 1 counts as 1. If the limit is lowered while recognitions
// run, they go on, and new ones are refused until the count has dropped below it. Each true must
// be paired with one releaseOCRSlot.
bool TextFieldContextCapture::tryAcquireOCRSlot() {
    const std::int64_t limit = std::max<std::int64_t>(maxConcurrentOCRRequests().value(), 1);
    return ocrInFlightCount().withLock([&](std::int64_t& count) {
        if (count >= limit) return false;
        ++count;
        return true;
    });
}

void TextFieldContextCapture::releaseOCRSlot() {
    // Kept at 0 or above: a count of -1 would let one recognition more than the limit run.
    ocrInFlightCount().withLock([](std::int64_t& count) { count = std::max<std::int64_t>(count - 1, 0); });
}

Task<Result> TextFieldContextCapture::performOCR(CGImage image, std::optional<TextFieldXRange> textFieldXRange) {
    if (!tryAcquireOCRSlot()) {
        if (verbose()) Log::log(LogLevel::info, "Text recognition skipped: the limit of recognitions is reached");
        // The exchange lets one refusal per process through to analytics; the later ones still
        // return none but send no event.
        const bool report = ocrSkipReported().withLock([](bool& reported) { return !std::exchange(reported, true); });
        if (report) AnalyticsWrapper::logEvent(kOCRSkippedEvent, std::nullopt, AnalyticsWrapper::Flags(), 1.0);
        co_return std::nullopt;
    }

    const double timeout = timeoutSeconds();
    // Kept in a named variable before it is awaited. Written inside the co_await, the captured
    // image and range would be part of its operand, a form that the tests note GCC 12 destroys
    // twice.
    auto wait = withContinuation<Result>([image = std::move(image), range = std::move(textFieldXRange),
                                          timeout](Continuation<Result> continuation) {
        const Duration limit = fromSeconds(timeout);
        // The deadline is fixed before anything is queued, so time spent waiting for a busy
        // executor counts against the limit.
        const Clock::time_point deadline = Clock::now() + limit;
        auto recognition = std::make_shared<Recognition>(std::move(continuation), deadline);
        // The task must be stored before the recognition is queued below. The other way round, a
        // quick recognition could call cancelTimeout on an empty slot, and the task would then
        // sleep on until the deadline, holding the recognition.
        recognition->setTimeoutTask(Task<void>::spawn(globalExecutor(), [recognition, limit, deadline]() -> Task<void> {
            try {
                // A zero limit does not wait for the clock at all.
                if (limit > Duration::zero()) co_await sleepUntil(deadline);
            } catch (const CancellationError&) {
                co_return;
            }
            // Catches a cancellation that did not surface as an exception, for instance with a
            // zero limit, where there is no sleep to interrupt.
            if (TaskBase::isCurrentCancelled()) co_return;
            if (verbose()) Log::log(LogLevel::info, "Text recognition timed out");
            recognition->resumeOnce(std::nullopt);
        }));
        // Reached after a failure too, since recognize turns its exceptions into an answer of
        // none; the slot is then given back in the same way.
        globalExecutor().enqueue([recognition, image, range] {
            recognize(recognition, image, range);
            // The slot is held until the recogniser has returned, also after a time-out.
            releaseOCRSlot();
            // After a result this ends the sleeping task early; after a time-out the task has
            // already done its work and only the handle is dropped.
            recognition->cancelTimeout();
        });
    });
    co_return co_await wait;
}

}  // namespace quillet
