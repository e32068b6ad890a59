/*
 * Builds the settings view of one selected override entry, together with the rows its sections are
 * made of. The body asks which headings apply to the entry and the preferences, turns each into a
 * section, then adds the instructions and typing history. Rows show the entry they were given and
 * write through the view model, so a change appears when a pass brings an updated entry; an empty
 * value means that the entry inherits. Counting and deleting recorded texts run as tasks, and a
 * deletion checks on finishing whether its entry is still the one shown.
 */
#include "settings/overrides/app_override_detail_view.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "analytics/analytics_wrapper.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/support/support_requests.h"
#include "foundation/text/text_normalization.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "platform/appkit/ns_stepper.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/swiftui/ns_view_representable.h"
#include "platform/swiftui/text_editor.h"
#include "platform/system/bundle.h"
#include "preferences/preference_observer.h"
#include "prompt/emoji/emoji_settings.h"
#include "settings/kit/bidi_isolation.h"
#include "settings/kit/markdown_escaping.h"
#include "settings/kit/settings_rows.h"
#include "settings/override_list_preference_keys.h"
#include "settings/overrides/app_overrides_settings_pane.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "sync/cloud_sync_coordinator.h"

namespace quillet {

namespace {

// The stepper of a decimal row.
struct ValueStepper {
    using NSViewType = NSStepper;
    double value = 0;
    double minimum = 0;
    double maximum = 0;
    double step = 1;
    std::function<void(double)> onStep;
    using Context = NSViewRepresentableContext<NoCoordinator>;
    std::shared_ptr<NSStepper> makeNSView(Context&) const { return std::make_shared<NSStepper>(); }
    void updateNSView(NSStepper& stepper, Context&) const {
        // The limits go in before the value, so the new value is not set while the stepper still
        // has the range of an earlier pass.
        stepper.setMinValue(minimum);
        stepper.setMaxValue(maximum);
        stepper.setIncrement(step);
        stepper.setValue(value);
        // The action is replaced on every update because the callback carries the entry's
        // identifier. A stepper reused for another entry would otherwise go on writing to the
        // previous one.
        stepper.setAction([onStep = onStep](NSControl& sender) {
            if (auto* s = dynamic_cast<NSStepper*>(&sender); s && onStep) onStep(s->value());
        });
    }
};

// The integer row's field: shows the stored value and commits what was typed.
struct IntegerField {
    using NSViewType = NSTextField;
    std::int64_t value = 0;
    std::function<void(std::int64_t)> onCommit;

    // Lives as long as the field does on screen, while the IntegerField value is made anew in each
    // pass. It therefore holds copies of the latest callback and stored value, which updateNSView
    // refreshes.
    class Coordinator final : public NSTextFieldDelegate {
    public:
        // Leaving the field commits just as the field's own action does, so both ways of finishing
        // an edit apply the same check.
        void controlTextDidEndEditing(NSTextField& field) override { commit(field); }
        void commit(NSTextField& field) const {
            // A whole number within 64 bits, else the stored value stays (and shows again).
            if (const auto number = decimalInteger(field.stringValue()); number && onCommit) {
                onCommit(*number);
            } else {
                // Reached for text that is not a number, and also when there is no callback. With
                // 40 stored, typing "12a" puts "40" back in the field and writes nothing.
                field.setStringValue(std::to_string(shown));
            }
        }
        std::function<void(std::int64_t)> onCommit;
        std::int64_t shown = 0;
    };
    using Context = NSViewRepresentableContext<Coordinator>;
    std::shared_ptr<Coordinator> makeCoordinator() const { return std::make_shared<Coordinator>(); }
    std::shared_ptr<NSTextField> makeNSView(Context& context) const {
        auto field = NSTextField::textFieldWithString(std::to_string(value));
        field->setBezeled(true);
        field->setDelegate(context.coordinator);
        // The field keeps the action closure, so the closure holds the coordinator weakly and does
        // not prolong its life. An action that arrives after the coordinator is gone does nothing.
        const std::weak_ptr<Coordinator> coordinator = context.coordinator;
        field->setAction([coordinator](NSControl& sender) {
            auto c = coordinator.lock();
            if (auto* f = dynamic_cast<NSTextField*>(&sender); c && f) c->commit(*f);
        });
        return field;
    }
    void updateNSView(NSTextField& field, Context& context) const {
        // Both copies are refreshed before the text is looked at and even during an edit, so a
        // commit that follows goes to the current entry and a rejected one restores the current
        // value.
        context.coordinator->onCommit = onCommit;
        context.coordinator->shown = value;
        // Text that is being edited is left alone, as a pass in the middle of typing would
        // otherwise replace it with the stored number.
        if (!field.isEditing() && field.stringValue() != std::to_string(value))
            field.setStringValue(std::to_string(value));
    }
    std::optional<CGSize> sizeThatFits(ProposedViewSize, NSTextField& field, Context&) const {
        // The proposed size is ignored: the width is fixed at 60 points, the same as the frame the
        // integer row gives it, and the height is the field's own.
        return CGSize{60, field.intrinsicContentSize().height};
    }
};

constexpr CGFloat kInfinity = std::numeric_limits<CGFloat>::infinity();

// The Boolean picker's tags: the inherited value, then the two forced ones.
constexpr std::int64_t kInherited = 0;
// The tags stand for what the row shows, not for what is stored. On an inverted row, On is written
// as false and Off as true.
constexpr std::int64_t kOn = 1;
constexpr std::int64_t kOff = 2;

}  // namespace

// Strips at most one prefix, of either an app or a domain. An identifier with neither comes back
// unchanged, so the result can be used without knowing the kind of entry.
std::string AppOverrideDetailView::bareIdentifier(std::string_view id) {
    if (id.starts_with(AppOverrides::kAppKeyPrefix)) return std::string(id.substr(AppOverrides::kAppKeyPrefix.size()));
    if (id.starts_with(AppOverrides::kDomainKeyPrefix)) {
        return std::string(id.substr(AppOverrides::kDomainKeyPrefix.size()));
    }
    return std::string(id);
}

// Searches in order of precedence: the built-in overrides of this entry, then the user's default
// entry, then false. The result is the raw value of the field, not negated for inverted rows. If
// nothing is built in and the default entry has completionsDisabled set to true, the result is
// true, and the "Enable completions" row then offers "Default (off)". The default entry has
// nothing above it, so it gets false at once.
bool AppOverrideDetailView::inheritedBoolValue(const Entry& entry, std::string_view fieldName,
                                               const AppOverridesStore& store) {
    if (entry.isDefault) return false;
    const auto& builtIn = AppOverridesManager::inCodeOverrides();
    if (const auto it = builtIn.find(AppOverridesSettingsViewModel::storeKey(entry.id)); it != builtIn.end()) {
        // A built-in value of false ends the search as much as true does. A built-in entry that
        // leaves this field unset falls through to the default entry.
        if (const auto value = it->second.boolValue(fieldName)) return *value;
    }
    if (const auto defaults = store.overrides(AppOverrides::kDefaultKey)) {
        if (const auto value = defaults->boolValue(fieldName)) return *value;
    }
    return false;
}

// The order of the cases decides the wording. Built-in overrides and collected inputs each keep
// the entry in the list, and the built-in ones are named first: an entry with both, say with 3
// inputs, gets the built-in message. The last text, which speaks of removal from the list, is for
// an entry that has neither. The name is isolated so that right-to-left characters in it cannot
// reorder the sentence around it.
std::string AppOverrideDetailView::removalMessage(const Entry& entry) {
    if (entry.hasInCodeOverride) {
        return "This will remove your custom overrides for " + bidiIsolated(entry.displayName) +
               ". Built-in overrides will still apply.";
    }
    if (entry.trainingDataCount >= 1) {
        return "This will remove your custom overrides for " + bidiIsolated(entry.displayName) +
               ". The entry will remain visible because inputs have been collected for it.";
    }
    return "This will remove " + bidiIsolated(entry.displayName) + " and all its overrides from the list.";
}

AnyView AppOverrideDetailView::header(ViewContext& ctx) const {
    // A symbol icon is drawn at the font's size: this one fills the 64-point area as an
    // application's picture does.
    AnyView icon = entry.icon ? overrideEntryIcon(entry, 64).font(Font::system(36))
                              : Image::systemName("globe")
                                    .font(Font::system(36))
                                    .foregroundStyle(ForegroundStyle::secondary())
                                    .frame(64, 64);
    std::vector<AnyView> lines{
        Text::verbatim(entry.displayName).font(Font::title2().withWeight(NSFont::Weight::semibold()))};
    if (entry.isDefault) {
        lines.push_back(Text::verbatim("Applies to all apps and domains unless specifically overridden")
                            .font(Font::subheadline())
                            .foregroundStyle(ForegroundStyle::secondary()));
    }
    std::vector<AnyView> markers;
    if (entry.hasInCodeOverride) {
        markers.push_back(Text::verbatim("Has built-in overrides")
                              .font(Font::caption().withWeight(NSFont::Weight::medium()))
                              .foregroundStyle(ForegroundStyle::secondary()));
    }
    // The default entry offers no removal here, even when it has values of the user's.
    if (entry.hasUserOverride && !entry.isDefault) {
        const State<bool> confirm = ctx.state<bool>("showRemoveOverridesConfirmation", false);
        // The alert's button acts long after this pass, so its closure takes copies of the model
        // pointer and the identifier and does not refer to this view.
        const auto model = viewModel;
        const std::string id = entry.id;
        markers.push_back(
            Button(
                "Remove Custom Overrides\u2026", [confirm] { confirm.set(true); }, ButtonRole::destructive)
                .font(Font::caption())
                .alert("Remove Custom Overrides?", confirm.binding(),
                       {AlertButton{"Cancel", ButtonRole::cancel, {}}, AlertButton{"Remove", ButtonRole::destructive,
                                                                                   [model, id] {
                                                                                       if (model)
                                                                                           model->removeCustomOverrides(
                                                                                               id);
                                                                                   }}},
                       removalMessage(entry)));
    }
    // An empty row would still take up the stack's 4-point spacing, so it is left out when there
    // are no markers.
    if (!markers.empty()) lines.push_back(HStack(VerticalAlignment::center, 8, std::move(markers)));
    return HStack(VerticalAlignment::center, 16,
                  {icon, VStack(HorizontalAlignment::leading, 4, std::move(lines)), Spacer()})
        .padding(Edge::bottom, 4);
}

// The table behind every Boolean row of the sections built from it; within a section, rows appear
// in the order listed here. The name after the description is the field that is read and written,
// so it has to match a name the override type knows. The flag after it says whether the row shows
// the opposite of the field: "Enable completions" is inverted over completionsDisabled, so On
// stores false. The body replaces "{noun}" in a description with the word for the entry's kind.
const std::vector<AppOverrideDetailView::BoolRowSpec>& AppOverrideDetailView::boolRowCatalogue() {
    using S = BoolRowSpec::Section;
    using P = BoolRowSpec::Presence;
    // Built once and constant from then on. The pointers that boolRows hands out lead into this
    // vector, so it must not be changed or made per call.
    static const std::vector<BoolRowSpec> rows{
        {S::completions, "Enable completions",
         "When disabled, completions are turned off in this {noun}. Useful for apps with their own autocomplete (e.g. "
         "IDEs), password managers, or apps where completions aren't needed.",
         "completionsDisabled", true, P::always},
        {S::completions, "Complete inside existing text",
         "Show completions even when there is text after the cursor on the same line, not only at the end of an "
         "unfinished line. Disable if completions interfere with existing text in this {noun}.",
         "midLineCompletionsDisabled", true, P::always},
        {S::completions, "Enable autocorrect",
         "Offer a correction when the word you're typing might contain a typo. Covers only the current word (not a "
         "substitute for a full spell-checker!) and may occasionally miss or misjudge a typo.",
         "autocorrectDisabled", true, P::always},
        {S::completions, "Disable Tab key",
         "Disable using the Tab key to accept completions. Enable this for apps where Tab has important native "
         "functionality, such as indenting text or switching between form fields.",
         "tabShortcutsDisabled", false, P::appOnly},
        {S::completions, "Disable smart quotes", "Prevent automatic smart quote substitution.", "smartQuotesDisabled",
         false, P::appWithAllSettings},
        {S::completions, "Enable text mirroring", "Use a text mirror overlay for cursor positioning.",
         "textMirroringEnabled", false, P::appWithAllSettings},
        {S::completions, "Ignore size thresholds", "Activate completions even in small text fields.",
         "ignoreSizeThresholds", false, P::appWithAllSettings},
        {S::emoji, "Disable emoji completions", "Fully disable emoji picker and search.", "emojiCompletionsDisabled"},
        {S::emoji, "Disable emoji search", "Disable emoji search but allow the emoji picker.", "emojiSearchDisabled"},
        {S::appearance, "Use grey suggestion color",
         "Show suggestions in a neutral grey instead of a translucent shade of the app's own text color. Enable for "
         "apps or sites that report an unreliable text color, which can make suggestions hard to read.",
         "greySuggestionColorEnabled"},
        {S::insertionWorkarounds, "Non-breaking space workaround",
         "Use non-breaking space for leading spaces when pasting.", "requiresNonBreakingSpaceWorkaround"},
        {S::insertionWorkarounds, "Space key event workaround",
         "Send a space key event instead of pasting leading spaces.", "requiresSpaceKeyEventWorkaround"},
        {S::insertionWorkarounds, "Paste and Match Style", "Use \"Paste and Match Style\" instead of regular paste.",
         "requiresPasteAndMatchStyleWorkaround"},
        {S::insertionWorkarounds, "Backspace after paste", "Send a Backspace key event immediately after pasting.",
         "requiresBackspaceRightAfterPaste"},
    };
    return rows;
}

std::string AppOverrideDetailView::entryNoun(const Entry& entry) {
    return entry.isApp && !entry.isDefault ? "app" : "domain";
}

std::vector<const AppOverrideDetailView::BoolRowSpec*> AppOverrideDetailView::boolRows(const Entry& entry,
                                                                                       BoolRowSpec::Section section,
                                                                                       bool showAllSettings) {
    // The default entry is excluded even if it carries the app flag, so rows meant for single apps
    // do not appear on it.
    const bool app = entry.isApp && !entry.isDefault;
    std::vector<const BoolRowSpec*> out;
    // For the completions section a domain gets 3 rows whatever the preference says. An app gets
    // 4, the extra one being the Tab key row, and 7 once all settings are shown.
    for (const auto& row : boolRowCatalogue()) {
        if (row.section != section) continue;
        if (row.presence == BoolRowSpec::Presence::appOnly && !app) continue;
        if (row.presence == BoolRowSpec::Presence::appWithAllSettings && !(app && showAllSettings)) continue;
        out.push_back(&row);
    }
    return out;
}

// Decides which sections exist and in what order. The body compares these strings to choose what
// to build, so a heading that is renamed or added here needs the same change there, or its section
// silently disappears. An app without built-in compatibility gets Completions and Troubleshooting;
// with all settings and emoji completion on, Emoji, Display, Appearance and Insertion Workarounds
// follow.
std::vector<std::string> AppOverrideDetailView::sectionHeadings(const Entry& entry, bool showAllSettings,
                                                                bool emojiEnabled) {
    std::vector<std::string> headings{"Completions"};
    // The troubleshooting switch stores true or nothing. Where the built-in overrides already turn
    // the feature on it could change nothing, so the section is dropped.
    if (entry.isApp && !entry.isDefault && !builtInEnhancedUserInterface(entry))
        headings.emplace_back("Troubleshooting");
    if (showAllSettings && emojiEnabled) headings.emplace_back("Emoji");
    if (showAllSettings && entry.isApp && !entry.isDefault) headings.emplace_back("Display");
    if (showAllSettings) {
        headings.emplace_back("Appearance");
        headings.emplace_back("Insertion Workarounds");
    }
    return headings;
}

std::optional<std::string> AppOverrideDetailView::notice(const Entry& entry, bool showAllSettings) {
    // The notice explains rows that are absent although all settings were asked for. A single app
    // lacks none of them, and with the preference off there is nothing to explain.
    if (!showAllSettings || (entry.isApp && !entry.isDefault)) return std::nullopt;
    if (entry.isDefault) {
        return std::string(
            "App-only settings are not available for the global default. Configure them on individual apps instead.");
    }
    return std::string(
        "App-only settings (Tab Key, Smart Quotes, Text Mirroring, Size Thresholds, Display) are not available for "
        "domain overrides.");
}

bool AppOverrideDetailView::builtInEnhancedUserInterface(const Entry& entry) {
    if (!entry.isApp || entry.isDefault) return false;
    const auto& builtIn = AppOverridesManager::inCodeOverrides();
    const auto it = builtIn.find(AppOverridesSettingsViewModel::storeKey(entry.id));
    // Comparing with true treats an unset value like false: only an explicit built-in true counts.
    return it != builtIn.end() && it->second.needsEnhancedUserInterface == true;
}

std::optional<std::string> AppOverrideDetailView::compatibilityNote(const Entry& entry) {
    const auto& notes = AppOverridesManager::compatibilityNotes();
    // The notes are looked up by the bare identifier, unlike the built-in overrides, which are
    // looked up by the store key.
    const auto it = notes.find(bareIdentifier(entry.id));
    if (it == notes.end()) return std::nullopt;
    // The name comes from the file system: escaped, it shows as written and adds no link.
    const std::string name = bidiIsolated(markdownEscaped(entry.displayName));
    std::string note = it->second;
    constexpr std::string_view kPlaceholder = "{appName}";
    // The search resumes behind the inserted name. If it resumed at the same place, an application
    // whose name itself contains "{appName}" would be replaced over and over without end.
    for (std::size_t at = note.find(kPlaceholder); at != std::string::npos;
         at = note.find(kPlaceholder, at + name.size())) {
        note.replace(at, kPlaceholder.size(), name);
    }
    return note;
}

// A note for this very app takes the place of the general advice. The general text carries a
// Markdown link whose address is kFeedbackLink, which handleTroubleshootingLink recognises when it
// is clicked.
std::string AppOverrideDetailView::compatibilityDescription(const Entry& entry) {
    if (auto note = compatibilityNote(entry)) return *note;
    return "If completions don't appear in this app \u2014 or only appear sometimes \u2014 try turning this on. Most "
           "apps don't need it; a few do. Either way, please [let us know](" +
           std::string(kFeedbackLink) + ") whether this helped, so we can improve Quillet for everyone.";
}

// Only an exact match with the feedback address is handled here. Any other link, for instance one
// inside a compatibility note, is passed on to the system.
OpenURLAction::Result AppOverrideDetailView::handleTroubleshootingLink(const Entry& entry, const std::string& url) {
    if (url != kFeedbackLink) return OpenURLAction::Result::systemAction;
    openCompatibilityFeedback(entry);
    return OpenURLAction::Result::handled;
}

std::string AppOverrideDetailView::compatibilityFeedbackBody(const Entry& entry) {
    return "App: " + entry.displayName + "\nBundle ID: " + bareIdentifier(entry.id) +
           "\n\nDid turning on \"Improve Compatibility With This App\" make completions work? Please describe what "
           "you saw, either way \u2014 your feedback helps us decide which apps to support by default.\n\n";
}

void AppOverrideDetailView::openCompatibilityFeedback(const Entry& entry) {
    AnalyticsWrapper::logEvent("AppOverrides.EnhancedUIFeedbackOpened",
                               AnalyticsWrapper::Attributes{{"bundleIdentifier", bareIdentifier(entry.id)}});
    // Body and subject are composed before the task starts and are then moved into it, so the task
    // does not depend on the entry reference, which may be gone by the time it runs. Without a
    // support request instance no request is made, though the event has been logged by then.
    std::string body = compatibilityFeedbackBody(entry);
    std::string subject = "Compatibility feedback for " + bidiIsolated(entry.displayName);
    static_cast<void>(Task<void>::spawn(mainQueue(), [body = std::move(body), subject = std::move(subject)] {
        if (auto requests = SupportRequests::sharedInstance()) requests->createRequest(body, subject, {}, std::nullopt);
    }));
}

AnyView AppOverrideDetailView::troubleshooting() const {
    // A compatibility note replaces the description and also locks the switch, so the row then
    // informs without offering a choice.
    const bool hasNote = compatibilityNote(entry).has_value();
    const bool on = entry.userOverrides && entry.userOverrides->needsEnhancedUserInterface == true;
    const auto model = viewModel;
    const std::string id = entry.id;
    // Off stores nothing, never false: the entry then inherits again.
    Binding<bool> isOn([on] { return on; },
                       [model, id, on](bool wanted) {
                           // A report of the state already shown writes nothing, so no needless
                           // override change goes to the model.
                           if (model && wanted != on) {
                               model->setBoolOverride("needsEnhancedUserInterface",
                                                      wanted ? std::optional<bool>(true) : std::nullopt, id);
                           }
                       });
    // The link handler runs after this pass, so it takes its own copy of the entry.
    const Entry shown = entry;
    return AnyView(OutlinedSection{
                       "Troubleshooting",
                       AnyView(),
                       {AnyView(SettingRow{
                           "Improve compatibility with this app", compatibilityDescription(entry),
                           Toggle("", isOn).controlSize(ControlSize::small).labelsHidden().disabled(hasNote)})}})
        .environmentOpenURL([shown](const std::string& url) { return handleTroubleshootingLink(shown, url); });
}

// Each row is given a pointer to the member it edits, followed by the minimum, maximum and step.
// The factor runs from 0.1 to 5.0 in steps of 0.1 and the offset from -50 to 50 in steps of 0.5.
// The same limits bound the stepper and go into the choice of the first value when the override is
// switched on.
AnyView AppOverrideDetailView::displaySection() const {
    return AnyView(OutlinedSection{
        "Display",
        AnyView(),
        {AnyView(DecimalOverrideRow{"Font size adjustment", "Scaling factor for font size in overlay positioning.",
                                    &AppOverrides::fontSizeAdjustmentFactor, 0.1, 5.0, 0.1, entry, viewModel}),
         AnyView(DecimalOverrideRow{"Vertical alignment offset", "Vertical pixel offset for overlay positioning.",
                                    &AppOverrides::verticalAlignmentOffset, -50.0, 50.0, 0.5, entry, viewModel})}});
}

std::string AppOverrideDetailView::recordedTextsDescription(const Entry& entry, const RecordedCount& count) {
    // The unknown case comes first because a failed read also carries the value 0, which would
    // otherwise be announced as no texts at all.
    if (count.unknown) return "The number of recorded texts could not be read.";
    const std::string noun = entryNoun(entry);
    if (count.value == 1) return "1 text has been recorded for this " + noun + ".";
    return std::to_string(count.value) + " texts have been recorded for this " + noun + ".";
}

std::string AppOverrideDetailView::deleteConfirmationMessage(const Entry& entry, const RecordedCount& count,
                                                             bool syncEnabled) {
    // The tail brings its own opening punctuation because it follows the name directly. With 12
    // texts and sync on, the message reads "all 12 texts recorded for", the name, then ",
    // including from iCloud" and the rest.
    const std::string tail = syncEnabled
                                 ? ", including from iCloud and your other synced Macs. This action cannot be undone."
                                 : ". This action cannot be undone.";
    // An unknown count is left out rather than shown as a number nobody read.
    const std::string name = bidiIsolated(entry.displayName);
    if (count.unknown) return "This will permanently delete all texts recorded for " + name + tail;
    return "This will permanently delete all " + std::to_string(count.value) + " texts recorded for " + name + tail;
}

// Three outcomes are kept apart. With collection off or for the default entry, the result is an
// empty count. Without a collector there is no result, and the caller keeps the count it has. A
// read that throws gives a count marked unknown. The source and entry are taken by value, because
// the coroutine can resume after the pass that started it has ended.
Task<std::optional<AppOverrideDetailView::RecordedCount>> AppOverrideDetailView::loadRecordedTextCount(
    SettingsServices::Source<TrainingDataCollector> source, Entry entry) {
    if (!HistorySettings::trainingDataEnabled().value() || entry.isDefault) co_return RecordedCount{};
    const auto collector = source();
    if (!collector) co_return std::nullopt;
    const std::string bare = bareIdentifier(entry.id);
    const bool app = entry.isApp;
    // The query runs on the collector's executor, so a slow count does not hold up the code that
    // awaits it. The closure has its own copies of the collector, identifier and kind.
    auto read = Task<std::int64_t>::spawn(collector->executor(), [collector, bare, app] {
        return collector->databaseQueue().read([&](Database& db) {
            return app ? TrainingDataCollector::countAppInputs(db, bare)
                       : TrainingDataCollector::countDomainInputs(db, bare);
        });
    });
    std::string failure;
    try {
        co_return RecordedCount{co_await read, false};
    } catch (const std::exception& error) {
        failure = error.what();
    }
    Log::log(LogLevel::error, [&] { return "Failed to count recorded texts: " + failure; });
    // Marked unknown, not plain zero: a known zero disables the Delete button, while an unknown
    // count leaves it available.
    co_return RecordedCount{0, true};
}

// The same key yields the same string in every pass, so the body, which writes the identifier, and
// a deletion started earlier, which reads it, share one object. It starts out empty.
std::shared_ptr<std::string> AppOverrideDetailView::shownEntryID(ViewContext& ctx) {
    return ctx.stateObject<std::string>("shownEntryID", [] { return std::make_shared<std::string>(); });
}

AnyView AppOverrideDetailView::typingHistorySection(ViewContext& ctx) const {
    std::vector<AnyView> rows;
    // An inverted row: On stores false in trainingDataCollectionDisabled, Off stores true, and the
    // default choice removes the value.
    rows.push_back(AnyView(BoolOverrideRow{
        "Record your writing for personalization",
        "Record what you type in this " + entryNoun(entry) +
            " so future suggestions can adapt to your writing style. All recorded text is encrypted and stored "
            "locally on your Mac \u2014 nothing is sent to external servers unless you switch on the end-to-end "
            "encrypted iCloud sync (Settings \u2192 Labs).",
        "trainingDataCollectionDisabled", true, entry, viewModel}));
    // The default entry stands for no app or domain of its own, so there are no texts to count or
    // delete for it.
    if (!entry.isDefault) {
        // The body declares this state under the same key and its task fills it in, so the two
        // names have to stay equal, or this row would not see the loaded count.
        const State<RecordedCount> count = ctx.state<RecordedCount>("trainingDataRecordCount", RecordedCount{});
        const State<bool> confirm = ctx.state<bool>("showDeleteTrainingDataConfirmation", false);
        const State<std::optional<std::string>> deleteError =
            ctx.state<std::optional<std::string>>("deleteTrainingDataError", std::nullopt);
        const RecordedCount shown = count.get();
        // Asked anew in each pass, so the confirmation matches the current sync setting. Having no
        // coordinator counts as sync being off.
        const bool syncOn = [this] {
            const auto coordinator = viewModel->services().syncCoordinator();
            return coordinator && coordinator->syncEnabled();
        }();
        // The count and the alerts belong to the view's place, which shows another entry once
        // another is selected: a deletion that finishes then tells only the list.
        const auto shownEntry = shownEntryID(ctx);
        const Entry e = entry;
        const auto model = viewModel;
        // The deletion belongs to the entry for which this closure was made, through its copy e,
        // whatever is selected later. The app flag chooses which of the collector's two deletions
        // runs, and both take the bare identifier.
        const auto deleteTexts = [e, model, count, deleteError, shownEntry] {
            static_cast<void>(
                Task<void>::spawn(mainQueue(), [e, model, count, deleteError, shownEntry]() -> Task<void> {
                    const auto collector = model->services().trainingDataCollector();
                    if (!collector) co_return;
                    const std::string bare = bareIdentifier(e.id);
                    // The error is kept beyond the handler because success and failure both need
                    // the check below, which has to come after the wait.
                    std::optional<std::string> failure;
                    try {
                        if (e.isApp) {
                            co_await collector->deleteAppInputs(bare);
                        } else {
                            co_await collector->deleteDomainInputs(bare);
                        }
                    } catch (const std::exception& error) {
                        failure = error.what();
                    }
                    // Compared after the wait, since the selection can change in the meantime. If
                    // the deletion starts for one entry and another is selected before it ends,
                    // the identifiers differ, and neither the count nor the error alert of the
                    // newly shown entry is touched.
                    const bool stillShown = *shownEntry == e.id;
                    if (failure) {
                        Log::log(LogLevel::error, [&] { return "Failed to delete training data: " + *failure; });
                        if (stillShown) deleteError.set("Failed to delete recorded texts: " + *failure);
                        // A failed deletion leaves the count as it was and asks for no reload of
                        // the list.
                        co_return;
                    }
                    // Clearing the count here disables the Delete button at once, without waiting
                    // for the reload. The reload is requested even when another entry is shown, as
                    // the list still has to catch up.
                    if (stillShown) count.set(RecordedCount{});
                    if (model) static_cast<void>(model->scheduleReload());
                }));
        };
        // Delete is disabled for a known count of zero and stays enabled when the count is
        // unknown. The error alert has no flag of its own: it shows while deleteError holds a
        // text, and dismissing it clears that text, so the same error does not reappear in the
        // next pass.
        rows.push_back(
            AnyView(SettingRow{"Recorded texts", recordedTextsDescription(entry, shown),
                               Button("Delete\u2026", [confirm] { confirm.set(true); })
                                   .buttonStyle(ButtonStyle::bordered)
                                   .disabled(!shown.unknown && shown.value == 0)
                                   .alert("Delete Recorded Texts?", confirm.binding(),
                                          {AlertButton{"Cancel", ButtonRole::cancel, {}},
                                           AlertButton{"Delete", ButtonRole::destructive, deleteTexts}},
                                          deleteConfirmationMessage(entry, shown, syncOn))
                                   .alert("Error Deleting Recorded Texts",
                                          Binding<bool>([deleteError] { return deleteError.get().has_value(); },
                                                        [deleteError](bool shownNow) {
                                                            if (!shownNow) deleteError.set(std::nullopt);
                                                        }),
                                          {}, deleteError.get().value_or(""))}));
    }
    return AnyView(OutlinedSection{"Typing History", AnyView(), std::move(rows)});
}

// Tells whether the text really changed. The text view may report the draft it was just given, and
// such an echo must not count as typing and cause a save.
bool PerAppCustomInstructionsEditor::Draft::take(const std::string& typed) {
    if (typed == text) return false;
    text = typed;
    return true;
}

// Text that is empty once trimmed becomes no value, so clearing the editor removes the override
// and does not store a blank one. Other text is kept exactly as typed: " Use French " keeps its
// outer spaces.
std::optional<std::string> PerAppCustomInstructionsEditor::storedValue(const std::string& draft) {
    if (!nonEmptyTrimmed(draft)) return std::nullopt;
    return draft;
}

// Works with three things: the draft being typed, the value last seen in the store, and a flag
// that becomes true once the editor has appeared and loaded. Until then typing is not saved, so an
// empty draft cannot overwrite stored instructions.
AnyView PerAppCustomInstructionsEditor::body(ViewContext& ctx) const {
    // The draft is no view state: a keystroke is shown by the text view itself, so typing asks
    // for no pass of the pane (whose list can hold thousands of rows). Passes read it through
    // the binding.
    const auto draft = ctx.stateObject<Draft>("draft", [] { return std::make_shared<Draft>(); });
    const State<bool> loaded = ctx.state<bool>("loaded", false);
    const auto model = viewModel;
    const std::string id = entryID;
    // Reads the store on each call and not the entry passed to the view, so it also sees a change
    // made since the last pass, including the editor's own write.
    const auto storedInstructions = [model, id]() -> std::optional<std::string> {
        if (!model) return std::nullopt;
        const auto stored = model->manager().store().overrides(AppOverridesSettingsViewModel::storeKey(id));
        return stored ? stored->customInstructions : std::nullopt;
    };
    // A change of the stored value from outside the editor (the removal of the entry's custom
    // overrides, a URL command) replaces the draft while it holds no change of its own, that is
    // while it is what was stored; this pass's text editor then shows it.
    if (loaded.get()) {
        if (const auto stored = storedInstructions(); stored != draft->lastKnown) {
            // With "A" stored and "A" in the editor, removing the overrides elsewhere leaves
            // nothing stored; the draft still matches what was last known, so it is emptied. A
            // draft that differs from the last known value stays as it is, and just the record of
            // the stored value moves on. Both sides are compared in their stored form, so an empty
            // draft equals no value.
            if (storedValue(draft->text) == draft->lastKnown) draft->text = stored.value_or("");
            draft->lastKnown = stored;
        }
    }
    // Every change after the load is saved; an equal value writes nothing.
    Binding<std::string> text([draft] { return draft->text; },
                              [draft, loaded, model, id, storedInstructions](const std::string& typed) {
                                  // The order of the tests matters: take() runs first, so the
                                  // draft follows the typing even when the text cannot be saved
                                  // yet.
                                  if (!draft->take(typed) || !loaded.get() || !model) return;
                                  const auto value = storedValue(draft->text);
                                  const auto stored = storedInstructions();
                                  if (value != stored) {
                                      model->setTextOverride(&AppOverrides::customInstructions, value, id);
                                  }
                                  // Read back from the store, not copied from the value just sent,
                                  // so it records what was really kept. The next pass then does
                                  // not mistake the editor's own write for a change from outside.
                                  draft->lastKnown = storedInstructions();
                              });
    return TextEditor(text,
                      TextEditorStyle{Font::system(13, NSFont::Weight::regular(), Font::Design::monospaced), true})
        .padding(8)
        .frame(FrameLimits{.minHeight = 60, .idealHeight = 80, .maxHeight = 120})
        .background(RoundedRectangle{6}.fill(Color(NSColor::textBackgroundColor())))
        .overlay(RoundedRectangle{6}.stroke(Color(*NSColor::system("separator")), 1))
        // Loading sets a state, so the pass that follows shows what was loaded.
        .onAppear([draft, loaded, storedInstructions] {
            // The flag is set last. Once it is true, the binding saves and the passes compare with
            // the store, and both need the draft and last known value to be filled in by then.
            draft->lastKnown = storedInstructions();
            draft->text = draft->lastKnown.value_or("");
            loaded.set(true);
        });
}

AnyView AppOverrideDetailView::customInstructionsSection() const {
    // The editor is identified by the entry, so selecting another one creates a new editor with a
    // fresh draft that loads its own text. With a shared identity the previous entry's draft would
    // remain, and the next keystroke would save it under the new entry.
    return AnyView(OutlinedSection{
        "Custom Instructions",
        AnyView(),
        {VStack(HorizontalAlignment::leading, 6,
                {Text::verbatim("Additional instructions for the AI when completing text in this " + entryNoun(entry) +
                                ". For example, you can specify a preferred language, writing style, or "
                                "domain-specific terminology. These supplement the custom instructions from the "
                                "Personalization settings.")
                     .font(Font::system(11))
                     .foregroundStyle(ForegroundStyle::secondary())
                     .fixedSize(false, true),
                 AnyView(PerAppCustomInstructionsEditor{entry.id, viewModel}).id(entry.id)})
             .padding(12)}});
}

// Runs again for each pass and for each newly selected entry in the same place, so state kept
// under a key here survives a change of selection. The header comes first, then the sections in
// the order sectionHeadings gives, custom instructions, typing history while collection is
// enabled, and last the notice about missing settings.
AnyView AppOverrideDetailView::body(ViewContext& ctx) const {
    auto& showAll = OverrideListPreferenceKeys::showAllSettingsObserver();
    auto& emoji = EmojiSettings::completionEnabled();
    // Observing both preferences makes a change of either one bring a new pass, in which the list
    // of headings is worked out again.
    ctx.observe(showAll);
    ctx.observe(emoji);
    const bool showAllSettings = showAll.value();
    // Read by the work this place started for an entry when it finishes (not a state: writing
    // it renders nothing).
    *shownEntryID(ctx) = entry.id;
    const std::string noun = entryNoun(entry);
    const auto boolSection = [&](const std::string& heading, BoolRowSpec::Section section) {
        std::vector<AnyView> rows;
        for (const BoolRowSpec* boolRow : boolRows(entry, section, showAllSettings)) {
            std::string description(boolRow->description);
            // Replaces the first placeholder only, which is enough because no description in the
            // catalogue has more than one; 6 is the length of "{noun}". A second one in a new
            // description would be shown as it stands.
            if (const auto at = description.find("{noun}"); at != std::string::npos) description.replace(at, 6, noun);
            rows.push_back(
                AnyView(BoolOverrideRow{std::string(boolRow->title), description, std::string(boolRow->fieldName),
                                        boolRow->inverted, entry, viewModel}));
        }
        // The chunk size is a number and has no place in the Boolean catalogue, so its row is
        // added by hand after the section's other rows.
        if (section == BoolRowSpec::Section::insertionWorkarounds) {
            rows.push_back(AnyView(IntegerOverrideRow{
                "String injection chunk size",
                "Override the chunk size for string injection (0=paste, 1=char-by-char, >1=chunk size, -1=first word "
                "only).",
                &AppOverrides::stringInjectionChunkSize, entry, viewModel}));
        }
        return AnyView(OutlinedSection{heading, AnyView(), std::move(rows)});
    };
    std::vector<AnyView> content{header(ctx)};
    // The strings are matched exactly, and a heading that fits none of the branches adds nothing.
    for (const std::string& heading : sectionHeadings(entry, showAllSettings, emoji.value())) {
        if (heading == "Completions") content.push_back(boolSection(heading, BoolRowSpec::Section::completions));
        if (heading == "Troubleshooting") content.push_back(troubleshooting());
        if (heading == "Emoji") content.push_back(boolSection(heading, BoolRowSpec::Section::emoji));
        if (heading == "Display") content.push_back(displaySection());
        if (heading == "Appearance") content.push_back(boolSection(heading, BoolRowSpec::Section::appearance));
        if (heading == "Insertion Workarounds") {
            content.push_back(boolSection(heading, BoolRowSpec::Section::insertionWorkarounds));
        }
    }
    content.push_back(customInstructionsSection());
    if (HistorySettings::trainingDataEnabled().value()) content.push_back(typingHistorySection(ctx));
    if (const auto text = notice(entry, showAllSettings)) {
        content.push_back(Text::verbatim(*text)
                              .font(Font::caption())
                              .foregroundStyle(ForegroundStyle::secondary())
                              .padding(Edge::leading, 4));
    }
    // The same state as in the typing history section, which shows the number that the task below
    // stores here.
    const State<RecordedCount> count = ctx.state<RecordedCount>("trainingDataRecordCount", RecordedCount{});
    const Entry e = entry;
    // Restarted when another entry is shown, not when this one is edited.
    return ScrollView(VStack(HorizontalAlignment::leading, 20, std::move(content))
                          .padding(24)
                          .frame(FrameLimits{.maxWidth = kInfinity, .alignment = Alignment::topLeading()}))
        .task(entry.id, [source = viewModel->services().trainingDataCollector, e, count]() -> Task<void> {
            // An empty result means that there was no collector to ask, and the count then keeps
            // its former value.
            if (const auto loaded = co_await loadRecordedTextCount(source, e)) count.set(*loaded);
        });
}

// ---- Boolean rows -------------------------------------------------------------------------------

std::string BoolOverrideRow::defaultOptionTitle(bool inheritedValue, bool inverted) {
    // The inequality negates the value for inverted rows and leaves it alone for others. An
    // inherited completionsDisabled of false on an inverted row gives "Default (on)", because
    // completions are then enabled.
    return std::string("Default (") + ((inheritedValue != inverted) ? "on" : "off") + ")";
}

AnyView BoolOverrideRow::body(ViewContext&) const {
    // Used for the title of the default choice alone. What is selected comes from the user's own
    // override below, so an inherited "on" still shows as the default and not as On.
    const bool inherited =
        viewModel ? AppOverrideDetailView::inheritedBoolValue(entry, fieldName, viewModel->manager().store()) : false;
    const std::optional<bool> stored = entry.userOverrides ? entry.userOverrides->boolValue(fieldName) : std::nullopt;
    // What the row shows: the stored field, negated for an inverted row.
    const std::optional<bool> shown = stored ? std::optional<bool>(*stored != inverted) : std::nullopt;
    const std::int64_t selected = !shown ? kInherited : (*shown ? kOn : kOff);
    const auto model = viewModel;
    const std::string field = fieldName, id = entry.id;
    const bool invert = inverted;
    Binding<std::int64_t> selection([selected] { return selected; },
                                    [model, field, id, invert](std::int64_t tag) {
                                        if (!model) return;
                                        // Stays empty for the inherited tag, which clears the
                                        // user's value so that the entry inherits again. On an
                                        // inverted row, On gives false and Off gives true, the
                                        // reverse of the negation used for showing.
                                        std::optional<bool> value;
                                        if (tag == kOn) value = !invert;
                                        if (tag == kOff) value = invert;
                                        model->setBoolOverride(field, value, id);
                                    });
    return SettingRow{
        title, description,
        Picker("", selection, {{defaultOptionTitle(inherited, inverted), kInherited}, {"On", kOn}, {"Off", kOff}})
            .labelsHidden()
            .frame(FrameLimits{.minWidth = 120})};
}

// ---- Numeric rows -------------------------------------------------------------------------------

AnyView DecimalOverrideRow::body(ViewContext&) const {
    // The integer pointer is null here, which makes the switch work on the decimal field. The
    // limits go along so that it can choose a starting value within the row's range.
    const NumericOverrideSwitch toggle{entry, viewModel, nullptr, field, minimum, maximum};
    std::vector<AnyView> controls{AnyView(toggle)};
    if (toggle.isOn()) {
        // Both dereferences rely on isOn() having found the user's overrides and a value in this
        // field.
        const double value = *((*entry.userOverrides).*field);
        char shown[32];
        // One decimal place is enough for the steps of 0.1 and 0.5 in use. A row with a finer step
        // would show a rounded value here.
        std::snprintf(shown, sizeof shown, "%.1f", value);
        const auto model = viewModel;
        const auto member = field;
        const std::string id = entry.id;
        controls.push_back(HStack(VerticalAlignment::center, 4,
                                  {Text::verbatim(shown).font(Font::system(12).monospacedDigit()), Spacer(),
                                   NSViewRepresentable(ValueStepper{value, minimum, maximum, step,
                                                                    [model, member, id](double next) {
                                                                        if (model)
                                                                            model->setNumericOverride(member, next, id);
                                                                    }})})
                               .frame(100, std::nullopt));
    }
    return SettingRow{title, description, HStack(VerticalAlignment::center, 8, std::move(controls))};
}

AnyView IntegerOverrideRow::body(ViewContext&) const {
    // The decimal pointer is null and the limits are placeholders: the switch does not look at
    // them for an integer field.
    const NumericOverrideSwitch toggle{entry, viewModel, field, nullptr, 0, 0};
    std::vector<AnyView> controls{AnyView(toggle)};
    if (toggle.isOn()) {
        const auto model = viewModel;
        const auto member = field;
        const std::string id = entry.id;
        // The field is added while the override is on, so the stored value exists when it is read.
        // The closure has copies of the model, member and identifier because a commit comes after
        // this pass.
        controls.push_back(NSViewRepresentable(IntegerField{*((*entry.userOverrides).*field),
                                                            [model, member, id](std::int64_t number) {
                                                                if (model)
                                                                    model->setNumericOverride(member, number, id);
                                                            }})
                               .frame(60, std::nullopt));
    }
    return SettingRow{title, description, HStack(VerticalAlignment::center, 8, std::move(controls))};
}

// ---- Numeric switches ---------------------------------------------------------------------------

bool NumericOverrideSwitch::isOn() const {
    // Presence decides, not the value: a stored 0 counts as on. The integer field is asked first,
    // and each row sets exactly one of the two pointers.
    if (!entry.userOverrides) return false;
    if (integerField) return ((*entry.userOverrides).*integerField).has_value();
    if (decimalField) return ((*entry.userOverrides).*decimalField).has_value();
    return false;
}

void NumericOverrideSwitch::set(bool on) const {
    if (!viewModel) return;
    if (integerField) {
        // Switching on has to store a number at once, since a stored value is what makes the
        // override count as on. Integers start at 0, which the chunk size row describes as
        // pasting; decimals start at a value derived from the row's limits. Switching off stores
        // nothing, so the previous number is not remembered.
        viewModel->setNumericOverride(integerField, on ? std::optional<std::int64_t>(0) : std::nullopt, entry.id);
    } else if (decimalField) {
        viewModel->setNumericOverride(
            decimalField,
            on ? std::optional<double>(AppOverrideDetailView::decimalOverrideStart(minimum, maximum)) : std::nullopt,
            entry.id);
    }
}

AnyView NumericOverrideSwitch::body(ViewContext&) const {
    const bool on = isOn();
    // The binding is used after this pass, so it gets a copy of the whole switch and does not
    // refer to this one.
    const NumericOverrideSwitch self = *this;
    return Toggle("Override", Binding<bool>([on] { return on; },
                                            [self, on](bool wanted) {
                                                // The comparison protects the number already chosen.
                                                // If the toggle reported "on" while a chunk size of
                                                // 7 was stored, calling set(true) would put it back
                                                // to 0.
                                                if (wanted != on) self.set(wanted);
                                            }))
        .controlSize(ControlSize::small);
}

}  // namespace quillet
