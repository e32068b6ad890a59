#include "settings/panes/personalization_settings_pane.h"

#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_color.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/swiftui/text_editor.h"
#include "platform/system/user_defaults.h"
#include "preferences/preference_keys.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/web_link.h"
#include "preferences/user_prompt.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/sidebar_items.h"
#include "sync/cloud_sync_coordinator.h"

namespace quillet {

namespace {

constexpr PersonalizationStrength::Value kStrengths[] = {
    PersonalizationStrength::off,      PersonalizationStrength::subtle, PersonalizationStrength::light,
    PersonalizationStrength::standard, PersonalizationStrength::strong, PersonalizationStrength::max,
};

constexpr CGFloat kDependentIndent = 20;

std::string recordingDescription() {
    std::string privacy =
        "All recorded text is encrypted and stored locally on your Mac — nothing is sent to external servers unless "
        "you switch on the end-to-end encrypted iCloud sync between your Macs (Settings → Labs). In addition, you can "
        "switch off the recording for specific apps via the Quillet menu bar icon.";
    if (const auto link = productWebLink("/help/privacy", {"app", "link", "personalizationSettings"})) {
        privacy += " [Learn more about how Quillet protects your privacy](" + *link + ").";
    }
    return "Quillet can record what you type in the fields where it suggests text, so its completions match your own "
           "words and phrases.\n\n" +
           privacy +
           "\n\nNevertheless, we do not recommend enabling this option if you work with particularly sensitive "
           "information or feel uncomfortable with the idea of nearly all your writing being recorded — even if only "
           "locally on your Mac.";
}

bool cloudSyncEnabled(const SettingsServices& services) {
    const auto coordinator = services.syncCoordinator();
    return coordinator && coordinator->syncEnabled();
}

AnyView strengthRow() {
    auto& setting = HistorySettings::strengthSetting();
    Binding<double> position(
        [&setting] {
            return PersonalizationSettingsPane::sliderPosition(
                PersonalizationStrength::fromRawValue(setting.value()).value_or(PersonalizationStrength::strong));
        },
        [&setting](double value) {
            if (const auto strength = PersonalizationSettingsPane::strengthAt(value)) {
                setting.setValue(strength->rawValue());
            }
        });
    const auto small = [](const char* text) {
        return Text::verbatim(text).font(Font::system(11)).foregroundStyle(ForegroundStyle::secondary());
    };
    return VStack(
        HorizontalAlignment::leading, 4,
        {HStack(VerticalAlignment::center, std::nullopt,
                {Text::verbatim("Personalize word choice").font(Font::system(13)), Spacer(), small("Off"),
                 Slider(position, {0, 5}, 1, "Personalize word choice").labelsHidden().frame(150, std::nullopt),
                 small("Max")}),
         small("Uses your typing history to slightly favor the words and phrases you prefer. Subtle at lower "
               "values; too high may occasionally suggest a less fitting word.")
             .fixedSize(false, true)});
}

}  // namespace

// ---- The editor ----

std::string GlobalCustomInstructionsEditor::storedDraft() {
    return MainAppPreferences::sharedInstance().storedString(PreferenceKeys::userPrompt).value_or("");
}

std::string GlobalCustomInstructionsEditor::storableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const std::string valid = unicode::isValidUtf8(text) ? std::string(text) : unicode::repairUtf8(text);
    const std::string_view source = valid;
    for (std::size_t at = 0; at < source.size();) {
        const auto decoded = unicode::decodeScalar(source, at);
        const unicode::Scalar scalar = decoded.value;
        at += decoded.length;
        switch (scalar) {
            case U'\t':
            case U'\n':
                out.push_back(static_cast<char>(scalar));
                continue;
            case U'\r':
                // A carriage return before a line feed is part of that one break.
                if (at < source.size() && source[at] == '\n') continue;
                out.push_back('\n');
                continue;
            case U'\v':
            case U'\f':
            case U'\u0085':
            case U'\u2028':
            case U'\u2029':
                out.push_back('\n');
                continue;
            case U'\uFFFE':
            case U'\uFFFF':
                continue;
            default:
                if (scalar < 0x20) continue;
                unicode::appendScalar(out, scalar);
        }
    }
    return out;
}

std::optional<std::string> GlobalCustomInstructionsEditor::saveDraft(const std::string& draft) {
    if (draft == storedDraft()) return std::nullopt;
    // As typed: the readers trim; the editor keeps what the person wrote.
    const auto& preferences = MainAppPreferences::sharedInstance();
    const PreferencesHolder::WriteProblem problem = draft.empty()
                                                        ? preferences.removeValue(PreferenceKeys::userPrompt)
                                                        : preferences.setString(draft, PreferenceKeys::userPrompt);
    if (!problem) return std::nullopt;
    using Kind = UserDefaults::Problem::Kind;
    switch (problem->kind) {
        case Kind::unwritableFile:
        case Kind::unreadableFile:
            return std::string(
                "Your instructions could not be saved.\nThey apply until Quillet quits; what you type is kept "
                "in the editor, and the next change tries again.");
        case Kind::invalidValue:
            return std::string(
                "Your instructions could not be saved.\nThey hold a character the settings cannot store; the last "
                "saved text is kept.");
        case Kind::readOnlyDomain:
            break;
    }
    return std::string("Your instructions could not be saved.\nThe settings can't be changed at the moment.");
}

AnyView GlobalCustomInstructionsEditor::body(ViewContext& ctx) const {
    const auto draft = ctx.state<std::string>("draft", std::string());
    const auto saveProblem = ctx.state<std::optional<std::string>>("saveProblem", std::nullopt);
    Binding<std::string> text([draft] { return draft.get(); },
                              [draft, saveProblem](const std::string& typed) {
                                  // What cannot be stored is changed in the editor too, so it
                                  // shows what is stored.
                                  const std::string value = storableText(typed);
                                  draft.set(value);
                                  const auto problem = saveDraft(value);
                                  if (problem != saveProblem.get()) saveProblem.set(problem);
                              });
    AnyView editor =
        TextEditor(std::move(text), {Font::system(13, NSFont::Weight::regular(), Font::Design::monospaced), true})
            .frame(FrameLimits{.minHeight = 120, .maxHeight = 300})
            .padding(8)
            .background(RoundedRectangle{6}.fill(Color(*NSColor::system("textBackground"))))
            .overlay(RoundedRectangle{6}.stroke(Color(*NSColor::system("separator")), 1))
            // The draft comes from the store each time a fresh editor appears; loading writes
            // nothing, since what it loads is what is stored.
            .onAppear([draft] { draft.set(storedDraft()); });
    // The editor keeps its place whether or not the notice is shown, so it keeps its text view.
    const auto problem = saveProblem.get();
    return VStack(
        HorizontalAlignment::leading, 8,
        {std::move(editor), problem ? AnyView(ModelNotice{ModelNotice::Severity::error, *problem}) : EmptyView()});
}

// ---- The pane ----

std::string PersonalizationSettingsPane::recordCountText(const RecordCount& count) {
    if (!count) return "The number of recorded texts could not be read.";
    if (*count == 0) return "Nothing has been recorded yet.";
    if (*count == 1) return "1 text has been recorded so far.";
    return std::to_string(*count) + " texts have been recorded so far.";
}

std::string PersonalizationSettingsPane::deleteConfirmationMessage(const RecordCount& count, bool syncEnabled) {
    const std::string what = count ? "all " + std::to_string(*count) + " recorded texts" : "all recorded texts";
    return "This will permanently delete " + what +
           (syncEnabled ? ", including from iCloud and your other synced Macs" : "") +
           ". This action cannot be undone.";
}

double PersonalizationSettingsPane::sliderPosition(PersonalizationStrength strength) {
    for (std::size_t i = 0; i < std::size(kStrengths); ++i)
        if (kStrengths[i] == strength) return double(i);
    return 4;
}

std::optional<PersonalizationStrength> PersonalizationSettingsPane::strengthAt(double position) {
    if (!std::isfinite(position)) return std::nullopt;
    const double index = std::trunc(position);
    if (index < 0 || index > 5) return std::nullopt;
    return PersonalizationStrength(kStrengths[std::size_t(index)]);
}

void PersonalizationSettingsPane::refreshRecordCount(const SettingsServices& services,
                                                     const State<RecordCount>& count) {
    (void)Task<void>::spawn(mainQueue(), [source = services.trainingDataCollector, count]() -> Task<void> {
        const auto collector = source();
        if (!collector) {
            count.set(0);
            co_return;
        }
        auto read = Task<std::int64_t>::spawn(collector->executor(), [collector]() -> Task<std::int64_t> {
            co_return collector->databaseQueue().read(
                [](Database& db) { return TrainingDataCollector::countAllInputs(db); });
        });
        try {
            const std::int64_t n = co_await read;
            count.set(n);
        } catch (const std::exception& error) {
            // The database's message names no recorded text.
            const std::string reason = error.what();
            Log::log(LogLevel::error, [&] { return "Failed to count the recorded texts: " + reason; });
            count.set(std::nullopt);
        }
    });
}

void PersonalizationSettingsPane::deleteAllRecordedTexts(const SettingsServices& services,
                                                         const State<RecordCount>& count,
                                                         const State<std::optional<std::string>>& errorMessage) {
    (void)Task<void>::spawn(mainQueue(),
                            [source = services.trainingDataCollector, count, errorMessage]() -> Task<void> {
                                const auto collector = source();
                                if (!collector) co_return;
                                std::optional<std::string> failure;
                                try {
                                    co_await collector->deleteAllInputs();
                                } catch (const std::exception& error) {
                                    failure = error.what();
                                }
                                co_await on(mainQueue());
                                if (failure) {
                                    errorMessage.set("Failed to delete recorded texts: " + *failure);
                                } else {
                                    count.set(0);
                                }
                            });
}

void PersonalizationSettingsPane::resetCustomInstructions(const State<std::int64_t>& editorID) {
    const std::string& sample = defaultUserPrompt();
    if (GlobalCustomInstructionsEditor::storedDraft() != sample) {
        MainAppPreferences::sharedInstance().setString(sample, PreferenceKeys::userPrompt);
    }
    editorID.set(editorID.get() + 1);
}

AnyView PersonalizationSettingsPane::body(ViewContext& ctx) const {
    auto& recording = HistorySettings::trainingDataEnabled();
    auto& keepUnaccepted = TrainingDataCollector::keepUnacceptedInputs();
    ctx.observe(recording);
    ctx.observe(keepUnaccepted);
    ctx.observe(HistorySettings::strengthSetting());
    const auto count = ctx.state<RecordCount>("trainingDataRecordCount", RecordCount(0));
    const auto showDelete = ctx.state<bool>("showDeleteConfirmation", false);
    const auto errorMessage = ctx.state<std::optional<std::string>>("deleteErrorMessage", std::nullopt);
    const auto editorID = ctx.state<std::int64_t>("customInstructionsEditorID", 0);
    const bool on = recording.value();
    const RecordCount current = count.get();

    AnyView deleteButton = Button("Delete All…", [showDelete] { showDelete.set(true); })
                               .buttonStyle(ButtonStyle::bordered)
                               .disabled(current && *current == 0);
    AnyView history = AnyView(SettingsGroup{
        "Typing History",
        EmptyView(),
        {AnyView(
             ToggleSettingRow{"Record your writing for personalization", recordingDescription(), recording.binding()}),
         AnyView(ToggleSettingRow{"Record text even when you accept no suggestion",
                                  "When enabled, Quillet records the text in every field it monitors, even when you "
                                  "don’t accept any completions. This builds a fuller picture of your writing. When "
                                  "disabled, Quillet records only text where you accepted at least one completion.",
                                  keepUnaccepted.binding()})
             .padding(Edge::leading, kDependentIndent)
             .disabled(!on),
         strengthRow().padding(Edge::leading, kDependentIndent).disabled(!on),
         AnyView(SettingRow{"Existing data", recordCountText(current), deleteButton})}});

    AnyView instructions = AnyView(SettingsGroup{
        "Custom AI Instructions",
        EmptyView(),
        {VStack(HorizontalAlignment::leading, 16,
                {VStack(HorizontalAlignment::leading, 8,
                        {HStack(VerticalAlignment::center, std::nullopt,
                                {Text::verbatim("Custom AI Instructions"), Spacer(),
                                 Button("Reset to Default", [editorID] { resetCustomInstructions(editorID); })
                                     .buttonStyle(ButtonStyle::bordered)
                                     .controlSize(ControlSize::small)}),
                         Text::verbatim("Customize how Quillet completes your text by providing instructions below. "
                                        "Focus on adding information highly relevant to your writing, such as your "
                                        "occupation and the types of writing tasks you frequently perform. There's no "
                                        "strict limit, but a few hundred words is a good upper bound — shorter "
                                        "instructions work just as well.")
                             .font(Font::system(13))
                             .foregroundStyle(ForegroundStyle::secondary())
                             .fixedSize(false, true)}),
                 AnyView(GlobalCustomInstructionsEditor{}).id(std::to_string(editorID.get()))})}});

    const SharedSettingsServices shared = services;
    const auto confirmDelete = [shared, count, errorMessage] {
        const RecordCount n = count.get();
        // Nothing to delete only when the count says so; an unknown count deletes.
        if (n && *n < 1) return;
        deleteAllRecordedTexts(*shared, count, errorMessage);
    };
    return AnyView(SettingsContainer{{history, instructions}})
        .confirmationDialog("Delete All Recorded Texts", showDelete.binding(), Visibility::automatic,
                            {DialogButton{"Delete All", ButtonRole::destructive, confirmDelete},
                             DialogButton{"Cancel", ButtonRole::cancel, {}}},
                            deleteConfirmationMessage(current, cloudSyncEnabled(*services)))
        .alert<std::string>(errorMessage.binding(),
                            [](const std::string& message) {
                                return AlertContent{"Error Deleting Recorded Texts",
                                                    message,
                                                    {AlertButton{"OK", ButtonRole::none, {}}}};
                            })
        .onAppear([shared, count] { refreshRecordCount(*shared, count); })
        .onChange(on, [shared, count](bool now) {
            if (now) refreshRecordCount(*shared, count);
            shared->modelRepository().resetCompletionManager();
        });
}

}  // namespace quillet
