// The typed-key stream: the monitor's handler on the main thread puts each key into an
// unbounded stream, and one consumer task on CompletionManagerActor hands the keys, in order,
// to the per-key handler. The handler predicts the field's caret line from the last reading and
// the expected edits, never from the field itself, and compares lines as UTF-8 bytes.
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "completion/cycle/byte_prefix_relation.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "completion/manager/event_tap_keystroke_monitor.h"
#include "completion/manager/global_keystroke_monitor.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/field_tracking_signposts.h"
#include "diagnostics/signposts/signposts.h"
#include "foundation/text/line_breaks.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "generation/generation_manager.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "preferences/preference_observer.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/keystroke_clock.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {

namespace {

using Keys = CompletionManagerPreferenceKeys;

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
        PreferenceObserver<std::string>::makeStringObserver(Keys::keystrokeMonitorKind, std::string(kEventTapName));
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

    // The stream belongs to the session that the start has just made.
    FieldSession* const session = activeSession();
    if (!session) return;
    // The field session's stop ends the old stream before every start; a start without it would
    // otherwise leave the old consumer waiting for ever on a stream nothing feeds.
    if (session->inputEventsContinuation) session->inputEventsContinuation->finish();
    if (session->inputEventsTask) session->inputEventsTask->cancel();
    AsyncStream<FTK> stream;
    session->inputEventsContinuation = stream;
    session->inputEventsTask = Task<void>::spawn(
        CompletionManagerActor::shared(),
        [stream, weak = weak_from_this()]() -> Task<void> { return consumeTypedKeys(stream, weak); },
        TaskPriority::userInitiated);

    auto keySequence = std::make_shared<Locked<std::uint64_t>>(0);
    auto handler = [stream, keySequence, delivered = deliveredKeyCount](const FTK& key) {
        delivered->fetch_add(1, std::memory_order_relaxed);
        enqueueTypedKey(key, stream, *keySequence);
    };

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
    FieldSession* const session = activeSession();
    if (!session) return;
    if (session->inputEventsContinuation) session->inputEventsContinuation->finish();
    session->inputEventsContinuation.reset();
    if (session->inputEventsTask) session->inputEventsTask->cancel();
    session->inputEventsTask.reset();
}

void CompletionManager::enqueueTypedKey(const FTK& key, const AsyncStream<FTK>& stream,
                                        Locked<std::uint64_t>& keySequence) {
    // The telemetry and the signposts time typed characters only.
    if (!key.character.empty()) {
        KeystrokeClock::pendingKeyTime().withLock([&](std::optional<double>& time) { time = key.timestamp; });
    }
    if (Signposts::isActive() && !key.character.empty()) {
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
    if (!key.character.empty()) recordFirstKeystrokeTelemetry(key.timestamp);
    if (!keystrokeTrackingEnabled()) return;
    verboseDebugEntry();
    // Keys come through the session's stream; one the stop's stream let through finds none.
    FieldSession* const session = activeSession();
    if (!session) return;
    // The accept shortcut's key is the person accepting, which the shortcut handles.
    if ((session->shown.acceptAllowed() || session->insertion.inserting()) &&
        ShortcutManager::isAcceptShortcutKey(key.keyCode, key.hasShift)) {
        return;
    }
    noteKeyInFlight(key);
    if (!isWordKey(key.character)) {
        resetTypedKeyPredictions();
        return;
    }
    // The program's own insertion is still being confirmed: what it typed and what the person
    // typed cannot be told apart.
    if (session->insertion.awaitsInsertedEdits()) {
        resetTypedKeyPredictions();
        return;
    }
    // After a reset only a fresh read of the field makes predictions again.
    if (session->insertion.pendingEditsStale()) {
        cycleDurationDebugEntry();
        return;
    }
    const std::optional<PromptCoordinator::Context> fieldContext = context.value();
    // Read once: the main thread may let the element go meanwhile.
    const std::optional<AXUIElement> element =
        _observedUIElement.withLock([](const auto& holder) { return holder.value(); });
    if (!fieldContext || !element || !session->shown.caretSnapshot() ||
        !session->shown.caretSnapshot()->isAtEndOfLine ||
        !caretAllowsCompletion(*session->shown.caretSnapshot(), fieldContext)) {
        cycleDurationDebugEntry();
        return;
    }

    std::string expectedLine = session->insertion.expectTypedKeyEdit(
        session->shown.caretSnapshot()->textUpToCursorSanitizedLastLine, key.character, Date::now());
    // A word key holds no line break, so the new line is the expected one followed by the key.
    std::string newLastLine = std::move(expectedLine);
    newLastLine += key.character;
    const Bytes typed(newLastLine.begin(), newLastLine.end());

    latestInput->withLock([&](std::optional<Bytes>& latest) {
        if (latest && typed.size() > latest->size() && hasBytePrefix(typed, *latest)) latest = typed;
    });

    if (keepsDisplayedSuggestion(typed)) return;
    if (keepsStagedResult(typed)) return;
    if (keepsInFlightDecode(typed)) return;
    startKeyTriggeredDecode(std::move(newLastLine), typed, *element);
}

void CompletionManager::noteKeyInFlight(const FTK& key) {
    using Line = std::pair<std::string, std::string>;
    // A character key one of our hot keys takes never reaches the field (the monitors leave out
    // the other keys it takes).
    if (!key.character.empty() &&
        ShortcutMonitor::shared().isShortcutRegistered(Shortcut(key.keyCode, key.hasShift ? ModifierFlags::shift : 0)))
        return;
    FieldSession* const session = activeSession();
    if (!session) return;
    // The caret line before this key: what the keys before it leave, else our own edit on its
    // way, else the last reading.
    std::optional<Line> line;
    if (session->insertion.keysInFlight()) {
        line = session->insertion.keysInFlight()->expected;
    } else if (session->insertion.awaitsInsertedEdits() && session->shown.caretSnapshot()) {
        line = Line(IRC::expectedLine(session->insertion.openSession()->state.pendingMutations.back()),
                    firstLine(session->shown.caretSnapshot()->textAfterCursorSanitized));
    } else if (session->shown.caretSnapshot() && (!session->shown.caretSnapshot()->selectedText ||
                                                  session->shown.caretSnapshot()->selectedText->empty())) {
        line = Line(session->shown.caretSnapshot()->textUpToCursorSanitizedLastLine,
                    firstLine(session->shown.caretSnapshot()->textAfterCursorSanitized));
    }
    // What the key does to it, where that is plain: a character typed, one deleted, the caret
    // one character along the line, a line break. Anything else leaves the line unknown.
    auto lastCharacterLength = [](std::string_view text) {
        const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(text);
        return bounds.size() < 2 ? text.size() : text.size() - bounds[bounds.size() - 2];
    };
    if (line && !key.character.empty()) {
        line->first += key.character;
    } else if (line && !key.hasShift && !key.hasCommandOptionOrControl && key.keyCode == kVK_Delete &&
               !line->first.empty()) {
        line->first.resize(line->first.size() - lastCharacterLength(line->first));
    } else if (line && !key.hasShift && !key.hasCommandOptionOrControl && key.keyCode == kVK_LeftArrow &&
               !line->first.empty()) {
        const std::size_t cut = line->first.size() - lastCharacterLength(line->first);
        line->second.insert(0, line->first.substr(cut));
        line->first.resize(cut);
    } else if (line && !key.hasShift && !key.hasCommandOptionOrControl && key.keyCode == kVK_RightArrow &&
               !line->second.empty()) {
        const std::size_t length = unicode::graphemePrefixLength(line->second, 1);
        line->first += line->second.substr(0, length);
        line->second.erase(0, length);
    } else if (line && !key.hasShift && !key.hasCommandOptionOrControl && key.keyCode == kVK_Return) {
        line->first.clear();
    } else {
        line.reset();
    }
    session->insertion.noteKeyInFlight(std::move(line), Date::now());
}

bool CompletionManager::fieldShowsKeysInFlight(const CursorAttributes& reading) {
    FieldSession* const session = activeSession();
    if (!session) return true;
    return session->insertion.settleKeysInFlight(reading, Date::now(), kKeyInFlightSeconds);
}

bool CompletionManager::keepsDisplayedSuggestion(const Bytes& typed) {
    const FieldSession* const session = activeSession();
    if (!session || !session->shown.shownDisplay()) {
        cycleDurationDebugEntry();
        return false;
    }
    std::string displayed;
    if (const std::optional<ACS::ACR>& correction = session->shown.shownDisplay()->autocorrect) {
        // The line as it was typed, without the suggestion.
        if (!correction->lineBeforeWord.empty()) {
            if (unicode::isValidUtf8(std::span<const std::uint8_t>(correction->lineBeforeWord))) {
                displayed.assign(correction->lineBeforeWord.begin(), correction->lineBeforeWord.end());
            }
        } else {
            displayed = unicode::droppingLastCharacters(
                session->shown.shownDisplay()->userInputLastLine,
                static_cast<std::size_t>(std::max<std::int64_t>(correction->backspaceCount, 0)));
        }
        displayed += correction->originalWord;
    } else {
        displayed =
            session->shown.shownDisplay()->userInputLastLine + session->shown.shownDisplay()->truncatedCompletion;
    }
    cycleDurationDebugEntry();
    const std::span<const std::uint8_t> displayedBytes(reinterpret_cast<const std::uint8_t*>(displayed.data()),
                                                       displayed.size());
    if (hasBytePrefix(displayedBytes, typed)) {
        // Typing through the suggestion keeps everything; a suggestion typed in full does not.
        return typed.size() < displayedBytes.size();
    }
    if (dismissSuggestionOnDivergentKeySetting().value() &&
        !emojiCompletionStillApplies(std::string(typed.begin(), typed.end()), std::nullopt)) {
        noteKeystroke();
    }
    return false;
}

bool CompletionManager::keepsStagedResult(const Bytes& typed) {
    FieldSession* const session = activeSession();
    if (!session || !session->decode.staged()) return false;
    const BytePrefixRelation relation = bytePrefixRelation(session->decode.staged()->result.userInputLastLine, typed);
    if (relation.kind == BytePrefixRelation::Kind::retracted) return true;
    if (relation.kind != BytePrefixRelation::Kind::diverged &&
        firstCompletionMatching(typed, session->decode.staged()->result) != nullptr) {
        return true;
    }
    cycleDurationDebugEntry();
    if (!session->decode.staged()->anchorConfirmed) session->decode.dropStaged();
    return false;
}

bool CompletionManager::keepsInFlightDecode(const Bytes& typed) {
    const FieldSession* const session = activeSession();
    if (!session || !session->decode.running()) return false;
    if (bytePrefixRelation(session->decode.running()->userInputLastLine, typed).kind !=
        BytePrefixRelation::Kind::diverged) {
        Signposts::event([] { return std::string(); });
        return true;
    }
    return session->decode.running()->anchorConfirmed;
}

void CompletionManager::startKeyTriggeredDecode(std::string newLastLine, const Bytes& typed,
                                                const AXUIElement& element) {
    FieldSession* const session = activeSession();
    if (!session) return;
    // The whole text before the caret as the typed keys leave it.
    std::string input = session->shown.caretSnapshot()->textUpToCursorSanitized;
    for (const IRC::EM& edit : session->insertion.pendingEdits()) input += edit.insertedText;
    const auto expectedEdits = static_cast<std::int64_t>(session->insertion.pendingEdits().size());

    cycleDurationDebugEntry();
    const std::int64_t delayMs = keyTriggeredDecodeDelayMsSetting().value();
    Signposts::event([] { return std::string(); });
    session->decode.cancelPreload();

    KeyTriggeredPromptProvider provider =
        buildKeyTriggeredPrompt(weak_from_this(), *session->shown.caretSnapshot(), input, expectedEdits);
    const UUID jobID = UUID::random();
    auto loadTelemetry = std::make_shared<Locked<std::optional<InFlightDecode::LoadTelemetry>>>();
    TaskHandle<InFlightDecode::Outcome> task = Task<InFlightDecode::Outcome>::spawn(
        CompletionManagerActor::shared(),
        [delayMs, weak = weak_from_this(), provider = std::move(provider), jobID, typed, executor = generationExecutor,
         expectedEdits, loadTelemetry, element]() -> Task<InFlightDecode::Outcome> {
            return runKeyTriggeredDecode(delayMs, std::string(), Date::now(), false, weak, provider, jobID, typed,
                                         executor, expectedEdits, false, loadTelemetry, element);
        });
    session->decode.start(InFlightDecode{jobID, std::move(input), std::move(newLastLine), typed, false, std::move(task),
                                         std::move(loadTelemetry)});
}

CompletionManager::KeyTriggeredPromptProvider CompletionManager::buildKeyTriggeredPrompt(
    std::weak_ptr<CompletionManager> manager, CursorAttributes snapshot, std::string input,
    std::int64_t expectedEdits) {
    return [manager = std::move(manager), snapshot = std::move(snapshot), input = std::move(input),
            expectedEdits]() -> Task<std::optional<PromptCoordinator::PAR>> {
        co_await on(CompletionManagerActor::shared());
        const std::shared_ptr<CompletionManager> owner = manager.lock();
        if (!owner) co_return std::nullopt;
        Signposts::keyEventStep2(expectedEdits, input);
        if (!owner->active) co_return std::nullopt;
        const std::optional<PromptCoordinator::Context> fieldContext = owner->context.value();
        const std::shared_ptr<PromptCoordinator> coordinator = owner->promptCoordinator;
        if (!fieldContext || !coordinator) co_return std::nullopt;
        const std::shared_ptr<GenerationManager> generation = owner->generationManager();
        if (!generation) co_return std::nullopt;
        // The field must not have changed under the typed keys.
        const FieldSession* const session = owner->activeSession();
        if (!session || !session->shown.caretSnapshot() ||
            !std::string_view(input).starts_with(session->shown.caretSnapshot()->textUpToCursorSanitized)) {
            co_return std::nullopt;
        }
        const CursorAttributes typedSnapshot = CursorAttributes::withTextUpToCursor(snapshot, input);
        std::optional<PromptCoordinator::PAR> prompt = coordinator->buildPrompt(
            *fieldContext, typedSnapshot, generation->tokenizer, false, Signposts::cycleCounter.load());
        if (!prompt) co_return std::nullopt;
        Signposts::event([] { return std::string(); });
        verboseDebugEntry();
        cycleDurationDebugEntry();
        co_return prompt;
    };
}

void CompletionManager::resetTypedKeyPredictions() {
    cycleDurationDebugEntry();
    if (FieldSession* const session = activeSession()) {
        session->insertion.noteEditsStale();
        // Anchored work belongs to a confirmed reading of the field, not to the typed keys.
        session->decode.cancelPreload();
        session->decode.dropStagedPreload();
    }
    latestInput->withLock([](std::optional<Bytes>& bytes) { bytes.reset(); });
}

bool CompletionManager::isWordKey(std::string_view character) {
    if (character.size() != 1) return false;
    const char c = character[0];
    return c == ' ' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace quillet
