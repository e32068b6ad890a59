// TextFieldSnapshot: the typing-history collector's working copy of one text field: the record
// that will be stored for it, the facts that recognise the field later, and the bookkeeping
// that decides when the record is written. Shared and compared by identity; used only on the
// collector's executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/bytes.h"
#include "foundation/date.h"
#include "foundation/similarity/shingle_fingerprint.h"
#include "history/text_field_accessibility_info.h"
#include "prompt/prompt_coordinator.h"
#include "storage/user_input_record.h"

namespace quillet {

class CGImage;
class DatabaseQueue;
struct CursorAttributes;
template <ObservablePreferenceValue T>
class PreferenceObserver;

class TextFieldSnapshot {
public:
    // What the matcher compares of two snapshots besides their texts.
    struct MatchingProperties {
        std::string appBundleIdentifier;
        TextFieldAccessibilityInfo accessibilityInfo;
        std::optional<std::string> textFieldPropertiesIdentifier;
        std::optional<std::string> windowTitle;
    };

    // A newly focused field: a new record from the context (its window image encoded) and the
    // caret texts; fresh (nothing to store), handled now.
    static std::shared_ptr<TextFieldSnapshot> make(const PromptCoordinator::Context& context,
                                                   const CursorAttributes& caret,
                                                   TextFieldAccessibilityInfo accessibilityInfo);
    static std::shared_ptr<TextFieldSnapshot> make(const PromptCoordinator::Context& context,
                                                   const UserInputRecord::CaretTexts& caret,
                                                   TextFieldAccessibilityInfo accessibilityInfo);
    // A stored row read back: no field facts, accepted, clean, handled at its last update.
    static std::shared_ptr<TextFieldSnapshot> restored(UserInputRecord record);

    TextFieldSnapshot(UserInputRecord record, TextFieldAccessibilityInfo accessibilityInfo, bool hasAcceptedCompletion,
                      Date lastPersistedAt, bool needsPersistence);

    UserInputRecord userInputRecord;
    TextFieldAccessibilityInfo accessibilityInfo;
    std::optional<SFP> cachedTextProfile;  // absent whenever the text may have changed
    bool hasAcceptedCompletion = false;
    Date lastPersistedAt;           // when it was last stored or skipped by a test
    bool needsPersistence = false;  // the record changed since then

    // ---- Derived values (lengths in characters) -----------------------------------------------

    // The texts before, in and after the selection.
    std::string fullText() const;
    std::size_t totalCharacterCount() const;
    // Before and after the selection only.
    std::size_t storedTextLength() const { return storedTextLength(userInputRecord); }
    static std::size_t storedTextLength(const UserInputRecord& record);
    // The fingerprint of the full text, built at most once per text version.
    const SFP& textProfile();
    MatchingProperties matchingProperties() const;

    // ---- Changes ------------------------------------------------------------------------------

    // The field's current texts; the record's revision grows and it needs storing.
    void updateText(const CursorAttributes& caret);
    void updateText(const UserInputRecord::CaretTexts& caret);
    // The context's application and field facts and screen text, and its window image when it
    // carries one (absent when that fails to encode); the texts stay.
    void updateContext(const PromptCoordinator::Context& context);

    // ---- Storing ------------------------------------------------------------------------------

    // Enough text before the caret and in all, and accepted (or `allowUnaccepted`).
    bool shouldPersist(bool allowUnaccepted) const;
    // The field is a whole page, document or window rather than an input.
    bool isContainerCapture() const;
    // The record to store, redacted and cleaned, or none. A refusal, a container capture or a
    // record too short after cleaning marks the snapshot handled; a snapshot too short, or
    // not accepted without `force`, stays pending.
    std::optional<UserInputRecord> prepareRecordForPersistence(bool force);
    // Saves the record (insert, or update of the row with its id); a failure is logged once and
    // swallowed. Blocks the caller until the write commits.
    static void persist(const UserInputRecord& record, DatabaseQueue& databaseQueue);

    // The window image in the configured format; none when it cannot be encoded.
    static std::optional<Bytes> encodeWindowImage(const CGImage& image);

    // ---- Settings -----------------------------------------------------------------------------

    // Read once per process, 33 unless stored.
    static std::int64_t minimumStoredCharacters();
    static PreferenceObserver<bool>& containerDetectionEnabled();  // default on
    static PreferenceObserver<bool>& verboseLogging();             // default off

private:
    void markHandled();
};

}  // namespace quillet
