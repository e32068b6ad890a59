#include "completion/acceptance/completion_inserter.h"

#include <climits>
#include <string>

#include "completion/acceptance/insertion_post_guard.h"
#include "completion/acceptance/insertion_settings.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/key_codes.h"
#include "platform/system/bundle.h"
#include "storage/overrides/app_overrides_manager.h"

namespace quillet {
namespace {

constexpr CGEventFlags kPasteFlags = 0x100000;               // Command
constexpr CGEventFlags kPasteAndMatchStyleFlags = 0x1a0000;  // Command, Option and Shift
constexpr std::string_view kNoBreakSpace = "\u00A0";
constexpr const char* kCaptureLabel = "INFO";

std::optional<std::string_view> viewOf(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

bool override(std::string_view name, const std::string& bundleIdentifier, const std::optional<std::string>& host) {
    return AppOverridesManager::shared().boolOverride(name, bundleIdentifier, viewOf(host));
}

std::int64_t chunkSizeFor(const std::string& bundleIdentifier, const std::optional<std::string>& host) {
    const auto overridden = AppOverridesManager::shared().resolvedValue(
        &AppOverrides::stringInjectionChunkSize, AppOverridesManager::canonicalBundleIdentifier(bundleIdentifier),
        viewOf(host));
    return overridden.value_or(InsertionSettings::defaultStringInjectionChunkSize().value());
}

// A space followed by an ASCII character is a whole character; only a combining mark after it
// (a non-ASCII scalar) needs the grapheme rules.
bool beginsWithSpace(std::string_view text) {
    if (text.empty() || text.front() != ' ') return false;
    if (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80) return true;
    return unicode::graphemePrefix(text, 1) == " ";
}

std::string droppingFirstCharacter(std::string_view text) {
    return std::string(text.substr(unicode::graphemePrefix(text, 1).size()));
}

// The space workaround: the leading space goes as the Space key, the rest is pasted.
void applySpaceWorkaround(std::string& toPaste, std::vector<KeyStroke>& strokes, const std::string& bundleIdentifier,
                          const std::optional<std::string>& host) {
    if (!override("requiresSpaceKeyEventWorkaround", bundleIdentifier, host)) return;
    strokes.push_back({kVK_Space, false});
    toPaste = droppingFirstCharacter(toPaste);
}

}  // namespace

CompletionInserter::CompletionInserter(double pasteDelay, double restoreDelay)
    : pasteDelay_(pasteDelay), restoreDelay_(restoreDelay) {}

CompletionInserter::~CompletionInserter() {
    if (restorePasteboardContentsTask) restorePasteboardContentsTask->cancel();
    restorePasteboard();
}

EventTarget CompletionInserter::keyEventTarget(const InsertionTarget& target, bool allToHIDTap,
                                               const std::set<std::string>& hidTapBundleIdentifiers) {
    if (allToHIDTap || hidTapBundleIdentifiers.contains(target.bundleIdentifier)) return std::nullopt;
    if (target.pid) return static_cast<pid_t>(*target.pid);
    return std::nullopt;
}

bool CompletionInserter::shouldPostPasteShortcutGlobally() {
    if (const auto stored = InsertionSettings::pastesShortcutGlobally()) return *stored;
    return NSRunningApplication::runningApplications(kTapWatchingClipboardManagerBundleIdentifier).empty();
}

Task<bool> CompletionInserter::insert(std::string text, InsertionTarget target) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const std::shared_ptr<CompletionInserter> self = shared_from_this();
    const bool leadingSpace = beginsWithSpace(text);
    const std::optional<std::string> host =
        target.url ? AppOverridesManager::normalizedHost(*target.url) : std::optional<std::string>();
    const EventTarget keyTarget = keyEventTarget(target, InsertionSettings::postsKeyEventsToHIDTapForAllApps(),
                                                 InsertionSettings::hidTapBundleIdentifiers().value());
    const std::int64_t chunkSize = chunkSizeFor(target.bundleIdentifier, host);
    const auto guard = std::make_shared<InsertionPostGuard>(target);

    std::vector<KeyStroke> strokes;
    std::string toPaste;
    bool typedFirstWord = false;
    if (chunkSize >= 1) {
        const int units = chunkSize > INT_MAX ? INT_MAX : static_cast<int>(chunkSize);
        if (postTextAsKeyEvents(text, keyTarget, units, InsertionSettings::stringInjectionDelay().value(),
                                guard->gate(keyTarget))) {
            co_return false;
        }
    } else if (chunkSize == -1 && !leadingSpace) {
        const std::size_t space = text.find(' ');
        const std::string firstWord = text.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : text.substr(space);
        if (auto firstStrokes = firstWord.empty() ? std::nullopt : keyStrokes(firstWord)) {
            strokes = std::move(*firstStrokes);
            toPaste = rest;
            if (beginsWithSpace(toPaste)) applySpaceWorkaround(toPaste, strokes, target.bundleIdentifier, host);
            typedFirstWord = true;
        }
    }
    if (!typedFirstWord) {
        // The paste path: chunk size 0 or another negative one, a leading space with -1, a first
        // word without keys, or key codes that the layout cannot type.
        toPaste = text;
        if (leadingSpace) applySpaceWorkaround(toPaste, strokes, target.bundleIdentifier, host);
    }

    if (!toPaste.empty()) {
        // The handle stays stored: a later schedule replaces it.
        if (restorePasteboardContentsTask) restorePasteboardContentsTask->cancel();
        savePasteboard();
        pasteText(toPaste, target.bundleIdentifier, host);
    }
    for (const KeyStroke& stroke : strokes) {
        if (!postKey(stroke.keyCode, stroke.shift ? kSyntheticShiftFlag : 0, keyTarget, guard->gate(keyTarget))) break;
    }
    if (!toPaste.empty()) {
        co_await self->postPasteShortcut(target, host, guard);
        co_return true;
    }
    if (strokes.empty()) {
        auto& capture = DLS::shared();
        if (capture.isCapturing()) {
            capture.append(kCaptureLabel, "insertion posted nothing for " + target.bundleIdentifier + ": " +
                                              std::to_string(unicode::graphemeCount(text)) + " characters");
        }
    }
    co_return false;
}

void CompletionInserter::savePasteboard() {
    NSPasteboard& pasteboard = NSPasteboard::general();
    if (originalPasteboardItemTypesAndData) {
        // A restore is owed. While the pasteboard still holds our last paste the snapshot is the
        // person's newest contents; a copy they made since is newer, and becomes the snapshot.
        if (pasteboard.changeCount() == changeCountAfterWrite_) return;
        originalPasteboardItemTypesAndData.reset();
    }
    const auto items = pasteboard.pasteboardItems();
    if (!items) return;
    std::vector<SavedItem> saved;
    saved.reserve(items->size());
    for (const NSPasteboardItem& item : *items) {
        SavedItem pairs;
        for (const std::string& type : item.types()) {
            if (auto data = item.data(type)) pairs.emplace_back(type, std::move(*data));
        }
        saved.push_back(std::move(pairs));
    }
    originalPasteboardItemTypesAndData = std::move(saved);
}

void CompletionInserter::pasteText(std::string_view text, const std::string& bundleIdentifier,
                                   const std::optional<std::string>& host) {
    NSPasteboard& pasteboard = NSPasteboard::general();
    pasteboard.prepareForNewContents(NSPasteboard::ContentsOptions::currentHostOnly);
    pasteboard.setData({}, kPasteboardTypeTransient);
    pasteboard.setData({}, kPasteboardTypeAutoGenerated);
    pasteboard.setString(kBundleIdentifier, kPasteboardTypeSource);
    std::string written(text);
    if (beginsWithSpace(text) && override("requiresNonBreakingSpaceWorkaround", bundleIdentifier, host)) {
        written = std::string(kNoBreakSpace) + droppingFirstCharacter(text);
    }
    pasteboard.setString(written, NSPasteboardTypeString);
    changeCountAfterWrite_ = pasteboard.changeCount();
    ++pastesWritten_;
}

Task<void> CompletionInserter::postPasteShortcut(InsertionTarget target, std::optional<std::string> host,
                                                 std::shared_ptr<InsertionPostGuard> guard) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const bool matchStyle = override("requiresPasteAndMatchStyleWorkaround", target.bundleIdentifier, host);
    if (pasteDelay_ >= 0) {
        const std::uint64_t paste = pastesWritten_;
        try {
            co_await sleepFor(fromSeconds(pasteDelay_));
        } catch (const CancellationError&) {
            // Nothing is pasted: the person's contents go back now, unless a later paste wrote since.
            if (paste == pastesWritten_) restorePasteboard();
            co_return;
        }
        pasteKeystroke(target, host, matchStyle, *guard);
        co_return;
    }
    mainQueue().enqueueAfter(fromSeconds(-pasteDelay_), [self = shared_from_this(), target, host, matchStyle, guard] {
        self->pasteKeystroke(target, host, matchStyle, *guard);
    });
}

void CompletionInserter::pasteKeystroke(const InsertionTarget& target, const std::optional<std::string>& host,
                                        bool matchStyle, InsertionPostGuard& guard) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const CGKeyCode paste = keyCode("v").value_or(kVK_ANSI_V);
    const EventTarget pasteTarget = target.restrictPasteShortcutToTargetApp && target.pid
                                        ? EventTarget(static_cast<pid_t>(*target.pid))
                                        : std::nullopt;
    if (!postKey(paste, matchStyle ? kPasteAndMatchStyleFlags : kPasteFlags, pasteTarget, guard.gate(pasteTarget))) {
        restorePasteboard();
        return;
    }
    if (override("requiresBackspaceRightAfterPaste", target.bundleIdentifier, host)) {
        const EventTarget deleteTarget = target.pid ? EventTarget(static_cast<pid_t>(*target.pid)) : std::nullopt;
        postKey(kVK_Delete, 0, deleteTarget, guard.gate(deleteTarget));
    }
    schedulePasteboardRestore();
}

void CompletionInserter::schedulePasteboardRestore() {
    if (restorePasteboardContentsTask) restorePasteboardContentsTask->cancel();
    restorePasteboardContentsTask = Task<void>::spawn(mainQueue(), [weak = weak_from_this()]() -> Task<void> {
        double delay = 0;
        if (const auto self = weak.lock()) {
            delay = self->restoreDelay_;
        } else {
            co_return;
        }
        if (delay > 0) {
            try {
                co_await sleepFor(fromSeconds(delay));
            } catch (const CancellationError&) {
                co_return;
            }
        }
        if (TaskBase::isCurrentCancelled()) co_return;
        if (const auto self = weak.lock()) self->restorePasteboard();
    });
}

void CompletionInserter::restorePasteboard() {
    if (!originalPasteboardItemTypesAndData) return;
    const std::vector<SavedItem> saved = std::move(*originalPasteboardItemTypesAndData);
    originalPasteboardItemTypesAndData.reset();
    NSPasteboard& pasteboard = NSPasteboard::general();
    // A copy made since our paste is the person's newest contents: it stays.
    if (pasteboard.changeCount() != changeCountAfterWrite_) return;
    std::vector<NSPasteboardItem> items;
    items.reserve(saved.size());
    for (const SavedItem& pairs : saved) {
        NSPasteboardItem item;
        for (const auto& [type, data] : pairs) item.setData(data, type);
        items.push_back(std::move(item));
    }
    pasteboard.prepareForNewContents(NSPasteboard::ContentsOptions::none);
    pasteboard.writeObjects(items);
}

}  // namespace quillet
