// PersonalizationSettingsPane: whether the typing history is recorded, whether fields with no
// accepted suggestion are recorded too, how strongly the history bends the word choice, how
// many texts are recorded (with "Delete All…"), and the editor of the global custom
// instructions. The settings are their owners' shared observers; the count and the deletion
// go through the typing-history collector. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/personalization_strength.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"
#include "settings/settings_services.h"

namespace quillet {

// The editor of the instructions: it loads the text as stored when it comes on screen and
// stores every change at once, as typed. What it shows is what it stores: a pasted character
// the settings file cannot hold is changed in the editor too, and a write that does not reach
// the file is reported under the editor until one does.
struct GlobalCustomInstructionsEditor {
    // The text as the editor keeps it: a vertical tab, a form feed, a carriage return (alone
    // or before a line feed), U+0085, U+2028 and U+2029 become a line feed; the other C0
    // controls (all but tab and line feed) and the noncharacters U+FFFE and U+FFFF, which a
    // property list cannot carry, are dropped.
    static std::string storableText(std::string_view text);
    // Writes the draft unless it is what is stored; an empty draft removes the instructions.
    // The result is why the write did not reach the settings file, none when it did.
    static std::optional<std::string> saveDraft(const std::string& draft);
    // The stored text exactly as stored; empty when none.
    static std::string storedDraft();

    AnyView body(ViewContext& ctx) const;
};

struct PersonalizationSettingsPane {
    // The count of recorded texts; none: it could not be read.
    using RecordCount = std::optional<std::int64_t>;

    static std::string recordCountText(const RecordCount& count);
    // The confirmation's message, with or without iCloud and the other Macs.
    static std::string deleteConfirmationMessage(const RecordCount& count, bool syncEnabled);
    // The slider's position of a strength (0 to 5) and the strength at a position (the fraction
    // dropped; none outside the six).
    static double sliderPosition(PersonalizationStrength strength);
    static std::optional<PersonalizationStrength> strengthAt(double position);

    // Counts the recorded texts into the state (0 without a collector, none after a failed read).
    static void refreshRecordCount(const SettingsServices& services, const State<RecordCount>& count);
    // Deletes them: the count becomes 0, or the message is set and the count stays.
    static void deleteAllRecordedTexts(const SettingsServices& services, const State<RecordCount>& count,
                                       const State<std::optional<std::string>>& errorMessage);
    // Writes the sample instructions (when they are not what is stored) and makes a fresh editor.
    static void resetCustomInstructions(const State<std::int64_t>& editorID);

    SharedSettingsServices services{};

    AnyView body(ViewContext& ctx) const;
};

}  // namespace quillet
