// The generation run of a decode job on the generation executor, with its signposts, its
// cancellation and its one generation sample.
#include "completion/cycle/decode_generation.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "completion/cycle/cycle_telemetry.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"
#include "diagnostics/logging/cycle_counter.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/field_tracking_signposts.h"
#include "diagnostics/signposts/signposts.h"
#include "generation/generation_settings.h"
#include "platform/concurrency/clock.h"
#include "platform/system/process_info.h"
#include "preferences/system/battery_power_manager.h"

namespace quillet {

namespace DecodeGeneration {

// Runs one decode job's generation on the generation executor and turns what the engine left
// behind into telemetry. The run checks for cancellation, hops to the executor, clears the
// engine's telemetry fields, builds the request and calls the collaborators' generate. Those
// fields are shared from run to run, so they must be cleared before the call and read before the
// executor is given up. A finished or cancelled run then records at most one sample, or a bare
// count when it was cancelled before the engine reported. Other errors pass through unrecorded.
LatencyTelemetry::GenerationSample makeSample(const GenerationManager::GenerationWorkTelemetry& telemetry,
                                              double laneWaitMs, bool isPreloadJob, bool onBattery,
                                              ThermalState thermalState) {
    const std::optional<GenerationManager::PromptLoadTelemetry>& load = telemetry.promptLoad;
    LatencyTelemetry::GenerationSample sample;
    sample.reuseKind = load ? load->reuseKind : LatencyTelemetry::ReuseKind::coldRebuild;
    // Tokens decoded while loading the prompt plus those of the first decode: 50 and 10 give 60.
    // Without a load only the second part counts.
    sample.decodedTokens = (load ? load->holeDecodedTokens : 0) + telemetry.firstDecodeTokens;
    sample.promptTokensTotal = load ? load->promptTokens : 0;
    // What reusing the common prefix alone would have left to decode: a prompt of 100 tokens with
    // 40 in common gives 60.
    sample.lcpWouldDecodeTokens = load ? load->promptTokens - load->lcpLength : 0;
    // The first decode is one call whatever its size, and none when it had no tokens: 3 batches
    // and a first decode of 10 tokens make 4 calls.
    sample.promptDecodeCalls = (load ? load->holeDecodeBatches : 0) + (telemetry.firstDecodeTokens > 0 ? 1 : 0);
    sample.laneWaitMs = laneWaitMs;
    sample.promptLoadMs = telemetry.promptLoadMs;
    sample.beamDecodeMs = telemetry.beamDecodeMs;
    sample.generatedTokens = telemetry.generatedTokens;
    sample.decodeSteps = telemetry.decodeSteps;
    sample.isPreloadJob = isPreloadJob;
    sample.isFirstGenerationAfterModelLoad = telemetry.wasFirstGeneration;
    sample.onBattery = onBattery;
    sample.thermalThrottled = thermalState == ThermalState::serious || thermalState == ThermalState::critical;
    sample.kvReusedTokens = telemetry.kvReusedTokens;
    sample.parkedSeedSavedTokens = load ? load->parkedSeedExtraTokens : 0;
    sample.isFirstOfFieldSession = telemetry.wasFirstOfFieldSession;
    return sample;
}

}  // namespace DecodeGeneration

namespace {

// The load figures for the cycle's bookkeeping, and the sample, from the engine's telemetry.
void recordRun(const GenerationManager::GenerationWorkTelemetry& telemetry,
               const CompletionManager::LoadTelemetryBox& box, double laneWaitMs, const CompletionDecodeJob& job,
               bool cancelled) {
    // The box may be null, in which case only the sample is recorded.
    if (box) {
        const std::optional<GenerationManager::PromptLoadTelemetry>& load = telemetry.promptLoad;
        CompletionManager::InFlightDecode::LoadTelemetry figures;
        // The same sum as decodedTokens in makeSample; change both together or the cycle's figures
        // and the sample disagree.
        figures.decodedPromptTokens = (load ? load->holeDecodedTokens : 0) + telemetry.firstDecodeTokens;
        figures.reuseKind = load ? load->reuseKind : LatencyTelemetry::ReuseKind::coldRebuild;
        figures.wasFirstGeneration = telemetry.wasFirstGeneration;
        // Built outside the lock and stored whole, so a reader finds either no figures or a
        // complete set.
        box->withLock([&](auto& value) { value = figures; });
    }
    CompletionManager::recordPromptLoadTelemetry(
        DecodeGeneration::makeSample(telemetry, laneWaitMs, job.isPreloadJob(),
                                     BatteryPowerManager::shared()->isOnBattery(),
                                     ProcessInfo::processInfo().thermalState()),
        cancelled);
}

}  // namespace

// Answers the completions, or nullopt for an emoji search without a constraint, and ends with the
// original exception on failure. The parameters are taken by value because the coroutine goes on
// using them after the hop. The executor, generationManager and collaborators must not be null;
// loadTelemetry and cancelledBeforeLoad may be.
Task<std::optional<std::vector<TZS>>> CompletionManager::runDecodeGeneration(
    std::shared_ptr<GenerationExecutor> executor, CompletionDecodeJob job, PromptCoordinator::PAR prompt,
    std::shared_ptr<GenerationManager> generationManager, std::function<InputCheck()> inputCheck,
    LoadTelemetryBox loadTelemetry, bool isFirstOfFieldSession, std::uint64_t fieldSessionEpoch,
    std::shared_ptr<Locked<bool>> cancelledBeforeLoad, std::shared_ptr<const Collaborators> collaborators) {
    // A job cancelled this early skips the wait for the executor and leaves the engine's fields
    // alone. The flag is set here with or without a collector, unlike after the hop.
    if (TaskBase::isCurrentCancelled()) {
        Signposts::thermalThrottleEvent("");
        if (cancelledBeforeLoad) cancelledBeforeLoad->withLock([](bool& value) { value = true; });
        throw CancellationError();
    }
    // Taken before the hop so that laneWaitMs covers the time spent queued for the executor;
    // 0.0025 seconds become 2.5 ms.
    const double start = CACurrentMediaTime();
    // From here on the code runs on the generation executor, and the engine is touched only after
    // this point.
    co_await on(executor->executor());

    GenerationManager& engine = *generationManager;
    std::optional<std::vector<TZS>> result;
    double laneWaitMs = 0;
    // Kept past the handler so that the code below can tell a cancellation from other errors, read
    // the engine's fields and rethrow the same exception.
    std::exception_ptr failure;
    try {
        Signposts::event([] { return std::string(); });
        // Without these resets a run that ends early would record the previous run's figures as
        // its own, and nothingLoaded below would come out wrong.
        engine.lastGenerationTelemetry.reset();
        engine.lastPromptLoadTelemetry.reset();
        laneWaitMs = (CACurrentMediaTime() - start) * 1000;
        engine.isFirstGenerationOfFieldSession = isFirstOfFieldSession;
        // Catches a cancel that came while the job was queued. It stands after the resets, so the
        // handling below finds no telemetry and only counts the run.
        if (TaskBase::isCurrentCancelled()) {
            Signposts::thermalThrottleEvent("");
            throw CancellationError();
        }
        const CompletionRequest& request = prompt.completionRequest;
        using Type = EmojiCompletionSupport::CompletionType::Kind;
        const bool emojiSearch = request.completionType.kind == Type::emojiSearchFiltered ||
                                 request.completionType.kind == Type::emojiSearchLegacy;
        // The result stays nullopt, which differs from an empty list, and no sample follows
        // because the telemetry was just reset.
        if (emojiSearch && !request.constraint) {
            Log::log(LogLevel::info, std::string_view());
        } else {
            GenerationManager::GenerateRequest generateRequest;
            generateRequest.promptTokens = prompt.promptTokens;
            generateRequest.requiredPrefixBytes = request.requiredPrefixBytes;
            generateRequest.constraint = request.constraint;
            generateRequest.expansionLimit = static_cast<int>(request.expansionLimit);
            generateRequest.prefixExpansionLimit = static_cast<int>(request.prefixExpansionLimit);
            generateRequest.transitionExpansionLimit = static_cast<int>(request.transitionExpansionLimit);
            // The engine gets a chunk map only when there is something in it; otherwise the field
            // stays unset.
            if (GenerationSettings::chunkRegroupingEnabled().value() && !prompt.chunks.empty()) {
                generateRequest.chunks = prompt.chunks;
            }
            // The check is moved into the request, so inputCheck must not be used after this. It
            // must hold a callable, since it is called without a test.
            generateRequest.progressCheck = [check = std::move(inputCheck)]() -> GenerationManager::Progress {
                InputCheck answer = check();
                switch (answer.kind) {
                    case InputCheck::Kind::extend:
                        return GenerationManager::Progress::typed(std::move(answer.bytes));
                    case InputCheck::Kind::abort:
                        return GenerationManager::Progress::stop();
                    case InputCheck::Kind::keep:
                        break;
                }
                return GenerationManager::Progress::carryOn();
            };
            generateRequest.sessionEpoch = fieldSessionEpoch;
            // Relaxed order is enough, as the counter serves only as an identifier and publishes
            // no other data.
            generateRequest.generationID = Signposts::cycleCounter.load(std::memory_order_relaxed);
            std::vector<TZS> completions = collaborators->generate(engine, generateRequest);
            result = request.applyingEmojiPreferences(completions);
        }
        Signposts::event([] { return std::string(); });
        // Without a collector the loadTelemetry box stays empty as well, since recordRun is what
        // fills it.
        if (LatencyTelemetryCollector::shared() && engine.lastGenerationTelemetry) {
            recordRun(*engine.lastGenerationTelemetry, loadTelemetry, laneWaitMs, job, false);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return result;

    Signposts::event([] { return std::string(); });
    // Other errors leave here, before the sample, the box and the flag are touched.
    if (!CancellationError::matches(failure)) std::rethrow_exception(failure);
    const bool collecting = LatencyTelemetryCollector::shared() != nullptr;
    if (collecting) {
        // No telemetry means there are no timings to sample, so the run is only counted; otherwise
        // it gets a full sample marked as cancelled.
        if (!engine.lastGenerationTelemetry) {
            recordCancelledGeneration(job.isPreloadJob());
        } else {
            recordRun(*engine.lastGenerationTelemetry, loadTelemetry, laneWaitMs, job, true);
        }
    }
    if (cancelledBeforeLoad) {
        // True only when a collector is present and the engine reported neither a load nor a
        // generation. Without a collector the flag is written as false, even for a job cancelled
        // right after the hop.
        const bool nothingLoaded = collecting && !engine.lastGenerationTelemetry && !engine.lastPromptLoadTelemetry;
        cancelledBeforeLoad->withLock([&](bool& value) { value = nothingLoaded; });
    }
    std::rethrow_exception(failure);
}

}  // namespace quillet
