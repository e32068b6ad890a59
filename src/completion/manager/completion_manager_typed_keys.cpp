// The typed-key stream: the monitor's handler on the main thread puts each key into an
// unbounded stream, and one consumer task on CompletionManagerActor hands the keys, in order,
// to the per-key handler.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "completion/manager/cfm.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "completion/manager/nfm.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/field_tracking_signposts.h"
#include "diagnostics/signposts/signposts.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

namespace {

using Keys = CompletionManagerPreferenceKeys;

#define QUILLET_DCHECK_ON_MANAGER_ACTOR() QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared())

// Entries of the key path carry no text at all.
void verboseDebugEntry() {
    if (CompletionManager::verboseCompletionLog()) Log::log(LogLevel::debug, std::string_view());
}

void cycleDurationDebugEntry() {
    if (Signposts::isCycleDurationOn()) Log::log(LogLevel::debug, std::string_view());
}

Signposts::KeySource signpostSource(FTK::Source source) {
    return source == FTK::Source::cgTap ? Signposts::KeySource::cgTap : Signposts::KeySource::nsEvent;
}

}  // namespace

PreferenceObserver<bool>& CompletionManager::keystrokeTrackingEnabledSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::keystrokeTrackingEnabled, true);
    return *observer;
}

PreferenceObserver<std::string>& CompletionManager::keystrokeMonitorKindSetting() {
    static const auto observer =
        PreferenceObserver<std::string>::makeStringObserver(Keys::keystrokeMonitorKind, std::string("eventTap"));
    return *observer;
}

PreferenceObserver<std::int64_t>& CompletionManager::keyTriggeredDecodeDelayMsSetting() {
    static const auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(Keys::keyTriggeredDecodeDelayMs, 5);
    return *observer;
}

PreferenceObserver<bool>& CompletionManager::dismissSuggestionOnDivergentKeySetting() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(Keys::dismissSuggestionOnDivergentKey, true);
    return *observer;
}

PreferenceObserver<bool>& CompletionManager::verboseCompletionLogSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::verboseCompletionLog, false);
    return *observer;
}

bool CompletionManager::keystrokeTrackingEnabled() { return keystrokeTrackingEnabledSetting().value(); }

bool CompletionManager::verboseCompletionLog() { return verboseCompletionLogSetting().value(); }

Locked<std::optional<std::string>>& CompletionManager::keystrokeMonitorName() {
    static Locked<std::optional<std::string>> name;
    return name;
}

void CompletionManager::startKeystrokeMonitoring() {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    // With only a signpost switch on the stream runs for the signposts and the first-keystroke
    // record; the handler stops there.
    if (!keystrokeTrackingEnabled() && !Signposts::osSignpostsEnabled().value() &&
        !Signposts::timelineEnabled().value()) {
        return;
    }

    // The field session's stop finished the old stream and cancelled its consumer before this start.
    AsyncStream<FTK> stream;
    inputEventsContinuation = stream;
    inputEventsTask = Task<void>::spawn(
        CompletionManagerActor::shared(),
        [stream, weak = weak_from_this()]() -> Task<void> { return consumeTypedKeys(stream, weak); },
        TaskPriority::userInitiated);

    auto keySequence = std::make_shared<Locked<std::uint64_t>>(0);
    auto handler = [stream, keySequence](const FTK& key) { enqueueTypedKey(key, stream, *keySequence); };

    bool tapInUse = false;
    if (keystrokeMonitorKindSetting().value() != kGlobalMonitorKind) {
        if (!cgInputMonitor) cgInputMonitor = CFM::create();
        if (cgInputMonitor) {
            cgInputMonitor->start(handler);
            tapInUse = true;
        } else {
            verboseDebugEntry();
        }
    }
    if (!tapInUse) {
        if (!nsInputMonitor) nsInputMonitor = NFM::create();
        nsInputMonitor->start(handler);
    }
    keystrokeMonitorName().withLock(
        [&](auto& name) { name = std::string(tapInUse ? kEventTapName : kGlobalMonitorName); });
}

void CompletionManager::stopKeystrokeInput() {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    if (nsInputMonitor) nsInputMonitor->stop();
    if (cgInputMonitor) cgInputMonitor->stop();
    if (inputEventsContinuation) inputEventsContinuation->finish();
    inputEventsContinuation.reset();
    if (inputEventsTask) inputEventsTask->cancel();
    inputEventsTask.reset();
}

void CompletionManager::enqueueTypedKey(const FTK& key, const AsyncStream<FTK>& stream,
                                        Locked<std::uint64_t>& keySequence) {
    if (Signposts::isActive()) {
        const std::uint64_t number = keySequence.withLock([](std::uint64_t& n) { return ++n; });
        Signposts::keyEventStep1(number, signpostSource(key.source), key.timestamp);
    }
    // Unbounded: never blocks; a finished stream drops the key.
    (void)stream.yield(key);
}

Task<void> CompletionManager::consumeTypedKeys(AsyncStream<FTK> stream, std::weak_ptr<CompletionManager> manager) {
    co_await on(CompletionManagerActor::shared());
    while (true) {
        std::optional<FTK> key = co_await stream.next();
        if (!key) co_return;
        // No strong reference is held while waiting: a manager let go ends the consumer.
        const std::shared_ptr<CompletionManager> owner = manager.lock();
        if (!owner) co_return;
        owner->handleTypedKey(*key);
    }
}

void CompletionManager::handleTypedKey(const FTK& key) {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    if (!active) return;
    if (!keystrokeTrackingEnabled()) return;
    verboseDebugEntry();
    if (!isWordKey(key.character)) {
        resetTypedKeyPredictions();
        return;
    }
}

void CompletionManager::resetTypedKeyPredictions() {
    cycleDurationDebugEntry();
    pendingEdits.clear();
    pendingEditsStale = true;
    // Anchored work belongs to a confirmed reading of the field, not to the typed keys.
    if (inFlightDecode && !inFlightDecode->anchorConfirmed) {
        inFlightDecode->task.cancel();
        inFlightDecode.reset();
    }
    if (stagedResult && !stagedResult->anchorConfirmed) stagedResult.reset();
    latestInput->withLock([](std::optional<Bytes>& bytes) { bytes.reset(); });
}

bool CompletionManager::isWordKey(std::string_view character) {
    if (character.size() != 1) return false;
    const char c = character[0];
    return c == ' ' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace quillet
