// CompletionInserter: puts accepted text into the application that owns the focused field, by
// typing it as synthetic key events or by pasting it through the general pasteboard and putting
// the person's own contents back afterwards. The per-application and per-domain overrides pick
// the way and its workarounds. All its work runs on the main thread; it is held by a shared
// pointer (a paste keeps it alive until its shortcut is posted).
//
// Two things the person owns are protected: a copy they make after our paste is never
// overwritten by the restore, nor by one owed from before it when another paste follows (the
// pasteboard's change count tells), and a paste that is cut short (its wait cancelled, or the
// inserter destroyed) puts their contents back at once. Events posted at the HID tap stop as
// soon as the frontmost application is no longer the target's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "completion/acceptance/insertion_target.h"
#include "completion/acceptance/synthesized_key_events.h"
#include "foundation/bytes.h"
#include "platform/concurrency/task.h"

namespace quillet {

class InsertionPostGuard;

class CompletionInserter : public std::enable_shared_from_this<CompletionInserter> {
public:
    // Seconds; the completion manager passes its two settings.
    CompletionInserter(double pasteDelay, double restoreDelay);
    // Cancels the pending restore and, when a restore is owed, puts the person's contents back
    // now (unless they copied something since).
    ~CompletionInserter();
    CompletionInserter(const CompletionInserter&) = delete;
    CompletionInserter& operator=(const CompletionInserter&) = delete;

    double pasteDelay() const { return pasteDelay_; }
    double restoreDelay() const { return restoreDelay_; }

    // Main thread. True when some or all of the text went through the pasteboard; false when it
    // was typed entirely as key events or nothing was inserted. Never throws; failures are not
    // reported.
    Task<bool> insert(std::string text, InsertionTarget target);

    // Whether the paste shortcut goes to the HID tap: the stored setting when there is one, else
    // true unless the tap-watching clipboard manager runs.
    static bool shouldPostPasteShortcutGlobally();

    // Where the text's key events go: the HID tap for every application when allToHIDTap, or for
    // the listed bundle identifiers; else the target's process, the HID tap when it has none.
    static EventTarget keyEventTarget(const InsertionTarget& target, bool allToHIDTap,
                                      const std::set<std::string>& hidTapBundleIdentifiers);

    // One saved pasteboard item: its (type, data) pairs in order.
    using SavedItem = std::vector<std::pair<std::string, Bytes>>;
    // The person's contents while a restore is owed (tests).
    const std::optional<std::vector<SavedItem>>& pasteboardSnapshot() const {
        return originalPasteboardItemTypesAndData;
    }
    bool hasPendingRestore() const {
        return restorePasteboardContentsTask && !restorePasteboardContentsTask->isFinished();
    }

private:
    // The typing and pasting steps, in the order insert uses them.
    void savePasteboard();
    void pasteText(std::string_view text, const std::string& bundleIdentifier, const std::optional<std::string>& host);
    Task<void> postPasteShortcut(InsertionTarget target, std::optional<std::string> host,
                                 std::shared_ptr<InsertionPostGuard> guard);
    // Posts the shortcut (and the Delete some applications need after it), then schedules the
    // restore; restores at once when the guard refused the shortcut.
    void pasteKeystroke(const InsertionTarget& target, const std::optional<std::string>& host, bool matchStyle,
                        InsertionPostGuard& guard);
    void schedulePasteboardRestore();
    // Writes the snapshot back when the pasteboard still holds what our last paste wrote; drops it
    // either way.
    void restorePasteboard();

    const double pasteDelay_;
    const double restoreDelay_;
    std::optional<std::vector<SavedItem>> originalPasteboardItemTypesAndData;
    std::optional<TaskHandle<void>> restorePasteboardContentsTask;
    // The change count our last write left, and how many pastes were written (a cut-short paste
    // restores only when no later paste wrote since).
    std::int64_t changeCountAfterWrite_ = 0;
    std::uint64_t pastesWritten_ = 0;
};

}  // namespace quillet
