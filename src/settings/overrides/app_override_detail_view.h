// AppOverrideDetailView: the right side of the App Settings pane for the selected entry: its
// header (icon, name, the default entry's subtitle, the built-in marker and "Remove Custom
// Overrides…" with its confirmation), the setting rows in their sections (three-way Boolean
// pickers with the inherited value, numeric rows behind an "Override" switch), the
// compatibility switch with its note and feedback link, the entry's own custom instructions,
// and the count and deletion of its recorded texts. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"
#include "settings/overrides/app_overrides_settings_view_model.h"

namespace quillet {

class AppOverridesStore;

struct AppOverrideDetailView {
    using Entry = AppOverridesSettingsViewModel::OverrideEntry;

    Entry entry;
    std::shared_ptr<AppOverridesSettingsViewModel> viewModel;

    // The id without "app:" or, failing that, "domain:"; any other id as it is.
    static std::string bareIdentifier(std::string_view id);
    // The value a Boolean row inherits for the field: false for the default entry; else the
    // built-in entry's (under the canonical key) when it sets the field; else the user's
    // default entry's when it does; else false.
    static bool inheritedBoolValue(const Entry& entry, std::string_view fieldName, const AppOverridesStore& store);
    // The confirmation's message: the built-in case first, then recorded texts, then removal.
    static std::string removalMessage(const Entry& entry);
    // Where the "Override" switch of a decimal row starts: the middle of its range.
    static double decimalOverrideStart(double minimum, double maximum) { return (minimum + maximum) / 2; }

    // One Boolean setting of the catalogue. The description's "{noun}" is the entry noun.
    struct BoolRowSpec {
        enum class Section { completions, emoji, appearance, insertionWorkarounds };
        enum class Presence { always, appOnly, appWithAllSettings };
        Section section;
        std::string_view title;
        std::string_view description;
        std::string_view fieldName;
        bool inverted = false;
        Presence presence = Presence::always;
    };
    static const std::vector<BoolRowSpec>& boolRowCatalogue();
    // "app" for an application entry, "domain" for every other, the default entry included.
    static std::string entryNoun(const Entry& entry);
    // The catalogue's rows of one section present for the entry, in order.
    static std::vector<const BoolRowSpec*> boolRows(const Entry& entry, BoolRowSpec::Section section,
                                                    bool showAllSettings);
    // The headings of the sections shown so far, in order; "" stands for the closing notice.
    static std::vector<std::string> sectionHeadings(const Entry& entry, bool showAllSettings, bool emojiEnabled);
    static std::optional<std::string> notice(const Entry& entry, bool showAllSettings);

    // ---- Troubleshooting ----------------------------------------------------------------------
    static constexpr std::string_view kFeedbackLink = "quillet-internal://troubleshooting-feedback";
    // Whether the built-in entry (under the canonical key) sets the enhanced interface true.
    static bool builtInEnhancedUserInterface(const Entry& entry);
    // The application's note with its name escaped into it, else none.
    static std::optional<std::string> compatibilityNote(const Entry& entry);
    // The note, else the fixed text with the feedback link.
    static std::string compatibilityDescription(const Entry& entry);
    // The feedback link opens the prefilled request; every other link is the system's.
    static OpenURLAction::Result handleTroubleshootingLink(const Entry& entry, const std::string& url);
    static void openCompatibilityFeedback(const Entry& entry);
    static std::string compatibilityFeedbackBody(const Entry& entry);

    AnyView header(ViewContext& ctx) const;
    AnyView troubleshooting() const;
    AnyView displaySection() const;

    // ---- Typing History -----------------------------------------------------------------------
    // The entry's recorded texts: a count, or unknown when the read failed.
    struct RecordedCount {
        std::int64_t value = 0;
        bool unknown = false;
        friend bool operator==(const RecordedCount&, const RecordedCount&) = default;
    };
    static std::string recordedTextsDescription(const Entry& entry, const RecordedCount& count);
    static std::string deleteConfirmationMessage(const Entry& entry, const RecordedCount& count, bool syncEnabled);
    // The count of the entry's rows; unknown (and logged) when the read fails; none without a
    // collector or for the default entry (the count then stays as it is).
    static Task<std::optional<RecordedCount>> loadRecordedTextCount(
        SettingsServices::Source<TrainingDataCollector> source, Entry entry);
    // The id of the entry the view's place shows now, which a deletion started for another
    // entry finds changed when it finishes: it then leaves the count and the alerts alone.
    static std::shared_ptr<std::string> shownEntryID(ViewContext& ctx);
    AnyView typingHistorySection(ViewContext& ctx) const;
    AnyView customInstructionsSection() const;
    AnyView body(ViewContext& ctx) const;
};

// The entry's own custom instructions: the draft loads from the store when the editor comes
// on screen and is saved at every change after that; white space alone removes them. Its
// identity is the entry id, so another entry gets a fresh draft. A change of the stored value
// from outside the editor replaces a draft that holds no change of its own.
struct PerAppCustomInstructionsEditor {
    std::string entryID;
    std::shared_ptr<AppOverridesSettingsViewModel> viewModel;

    // The text in the editor, and the stored value it was last loaded from or saved as.
    struct Draft {
        std::string text;
        std::optional<std::string> lastKnown;
        // Takes the typed text; false when it is the text already held.
        bool take(const std::string& typed);
    };

    // What a draft stores: none for white space only, else the text as typed.
    static std::optional<std::string> storedValue(const std::string& draft);
    AnyView body(ViewContext& ctx) const;
};

// One Boolean setting: "Default (on|off)", "On", "Off". An inverted row's title says the
// opposite of its field, so it negates both ways (a stored true shows "Off"). "Default" stores
// nothing; the entry's record stays.
struct BoolOverrideRow {
    std::string title;
    std::optional<std::string> description;
    std::string fieldName;
    bool inverted = false;
    AppOverridesSettingsViewModel::OverrideEntry entry;
    std::shared_ptr<AppOverridesSettingsViewModel> viewModel;

    // The options' titles in order, for the entry and the inherited value.
    static std::string defaultOptionTitle(bool inheritedValue, bool inverted);
    AnyView body(ViewContext& ctx) const;
};

// The "Override" switch of a numeric setting: on while the entry stores a value; turning it on
// stores the starting value, off stores none.
struct NumericOverrideSwitch {
    AppOverridesSettingsViewModel::OverrideEntry entry;
    std::shared_ptr<AppOverridesSettingsViewModel> viewModel;
    // Exactly one of the two fields.
    std::optional<std::int64_t> AppOverrides::*integerField = nullptr;
    std::optional<double> AppOverrides::*decimalField = nullptr;
    double minimum = 0;
    double maximum = 0;

    bool isOn() const;
    void set(bool on) const;
    AnyView body(ViewContext& ctx) const;
};

// A decimal setting: the "Override" switch and, while it is on, a stepper titled with the value
// ("%.1f") that moves it by the step within the range, each step stored at once.
struct DecimalOverrideRow {
    std::string title;
    std::string description;
    std::optional<double> AppOverrides::*field = nullptr;
    double minimum = 0;
    double maximum = 0;
    double step = 1;
    AppOverridesSettingsViewModel::OverrideEntry entry;
    std::shared_ptr<AppOverridesSettingsViewModel> viewModel;
    AnyView body(ViewContext& ctx) const;
};

// An integer setting: the "Override" switch and, while it is on, a 60-point field of the value
// that stores each committed whole number (Return or leaving the field); other text keeps the
// stored value.
struct IntegerOverrideRow {
    std::string title;
    std::string description;
    std::optional<std::int64_t> AppOverrides::*field = nullptr;
    AppOverridesSettingsViewModel::OverrideEntry entry;
    std::shared_ptr<AppOverridesSettingsViewModel> viewModel;
    AnyView body(ViewContext& ctx) const;
};

}  // namespace quillet
