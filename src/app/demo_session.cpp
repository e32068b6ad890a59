/*
 * Runs a scripted session of the program on a simulated desktop with a manually advanced clock,
 * and reports each step or the first failure. DemoSession::run links the model into a folder of
 * the session's home, stores the preferences of a returning user, then starts an Application and
 * runs a Script inside it. The Script's steps depend on their order: each uses the fields, windows
 * and suggestion left by those before it. A step checks the simulated desktop before it reports,
 * and throws StepFailure when something differs; run turns that into a failed report and a status.
 * Afterwards the process-wide model repository is put back without a model.
 */
#include "app/demo_session.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/application.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/shortcut_listener.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "foundation/text/unicode.h"
#include "history/history_settings.h"
#include "models/model_repository.h"
#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/whats_new_screen_handler.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/single_completion_overlay.h"
#include "platform/appkit/cg_image.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/sim/sim_cycle_fixtures.h"
#include "platform/sim/sim_platform.h"
#include "platform/system/bundle.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"

namespace quillet {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kEditorBundleIdentifier = "com.example.Notes";
constexpr const char* kSignInBundleIdentifier = "com.example.SignIn";
// Both the text typed in the password step and the content the field is compared with afterwards.
constexpr std::string_view kPassword = "open sesame";
// The note's first line. The typing history keeps no field of fewer than 33 characters, so the
// record of a short demo text is written too.
constexpr std::string_view kNoteTitle = "A note written with Quillet's suggestions\n";
// Time for a key's cycle, its decode and its display to settle on the manual clock.
constexpr auto kSettleTime = 500ms;

// The entry of the models folder's listing that is the linked file: the listing names a known
// model by the catalogue's spelling of its file. None when it is not there.
std::optional<std::size_t> indexOfLinkedModel(const std::vector<ModelSpec>& models, const fs::path& modelLink) {
    // Both sides are lowercased, so a catalogue name that differs from the link in letter case
    // still matches. The first match wins.
    const std::string linked = unicode::lowercased(modelLink.filename().string());
    for (std::size_t i = 0; i < models.size(); ++i) {
        if (unicode::lowercased(models[i].fileName()) == linked ||
            unicode::lowercased(models[i].identifierFileName()) == linked) {
            return i;
        }
    }
    return std::nullopt;
}

// The demo starts as a person who finished the onboarding earlier: the first-run pages done,
// this build launched before, the demo's model chosen, so that the launch builds the completion
// manager and opens no window of its own. Written as the program writes them, on every run,
// since a given home is reused. The default shortcuts stay the script's own step.
void prepareReturningUser(const fs::path& modelLink) {
    MainAppPreferences::sharedInstance().setInt(OnboardingPreferenceKeys::kCompletedVersion,
                                                OnboardingPreferenceKeys::onboardingVersion);
    WhatsNewScreenHandler::recordLaunch();
    // Lists the folder set by setModelsDirectoryPath, so run has to set that before calling this
    // function. When the link is not in the listing nothing is selected here; Script::setUp looks
    // again and reports it.
    const std::vector<ModelSpec> models = ModelRepository::loadAvailableModels();
    if (const auto index = indexOfLinkedModel(models, modelLink)) {
        ModelRepository::setStoredSelectedModel(models[*index].key());
    }
}
// An insertion lands, then the cycle after it runs: a few settles.
constexpr int kInsertionSettles = 4;

std::string curlyQuoted(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

// The last line of a text: what the demo shows of the note.
std::string_view caretLine(std::string_view text) {
    // The result is a view into `text`. A temporary may be passed only when the result is used
    // within the same expression, as acceptWhole does. Text that ends in a line break yields an
    // empty line, and text without one comes back whole.
    const auto lineBreak = text.rfind('\n');
    return lineBreak == std::string_view::npos ? text : text.substr(lineBreak + 1);
}

// Thrown by a step to end the script. It is not a std::exception, so run catches it on its own.
// Number 0 stands for the set-up, which the reporter words differently.
struct StepFailure {
    int number;
    std::string message;
};

// The steps over one started Application; each either reports itself or throws StepFailure.
class Script {
public:
    Script(const DemoSessionOptions& options, DemoReporter& reporter, ManualRuntime& runtime, sim::SimPlatform& sim,
           const fs::path& modelLink)
        : options_(options), reporter_(reporter), runtime_(runtime), sim_(sim), modelLink_(modelLink) {}

    // Call these once and in this order. focusEditor provides the editor the next three steps
    // read, typeAndShowSuggestion the suggestion acceptNextWord compares with, and
    // endAndReadHistory quits the applications launched in steps 1 and 5.
    void setUp();
    void focusEditor();
    void typeAndShowSuggestion();
    void acceptNextWord();
    void acceptWhole();
    void typeIntoPasswordField();
    void endAndReadHistory();
    // The step that runs now (0: the set-up).
    int currentStep() const { return step_; }

private:
    // First runs what is ready, then moves the clock so that delayed work falls due, then runs
    // what that work has queued. No real time is waited for.
    void settle() {
        runtime_.runUntilIdle();
        runtime_.advance(kSettleTime);
        runtime_.runUntilIdle();
    }
    // Each character as its own key.
    void typeKeyByKey(std::string_view text) {
        // Goes by Unicode scalars and not by bytes, so “é” stored as two bytes is still one key.
        // Settling after each key gives the completion cycle a chance to run as it would for a
        // person typing.
        for (const char32_t scalar : unicode::toScalars(text)) {
            sim_.desktop().keyboard().type(unicode::fromScalar(scalar));
            settle();
        }
    }
    // Allows four settles of 500 ms, two seconds on the manual clock, for the insertion and for
    // the cycle that follows it.
    void press(const Shortcut& shortcut) {
        sim_.desktop().keyboard().press(shortcut.keyCode(), shortcut.modifierFlags());
        for (int i = 0; i < kInsertionSettles; ++i) settle();
    }
    // The shortcut a user has under the key, as the onboarding stored it.
    Shortcut storedShortcut(int number, std::string_view key, std::string_view what) const {
        const auto data = MainAppPreferences::sharedInstance().storedValue<Bytes>(key);
        // Missing data and data that does not unarchive end in the same failure; the step then
        // stops before any key is pressed.
        std::optional<Shortcut> shortcut = data ? Shortcut::unarchive(*data) : std::nullopt;
        if (!shortcut) throw StepFailure{number, "the onboarding stored no shortcut for " + std::string(what)};
        return *shortcut;
    }
    // What is shown beside the caret now: the single suggestion's window is on screen.
    std::optional<std::string> shownSuggestion() const {
        // A text known to the manager is not enough: without a visible window nothing counts as
        // shown. Before the set-up has obtained a manager the answer is none as well.
        if (!manager_) return std::nullopt;
        std::optional<std::string> shown = manager_->shownSuggestionText();
        if (!shown) return std::nullopt;
        const auto& window = manager_->overlayManager->singleCompletionOverlayWindow;
        if (!window || !window->isVisible()) return std::nullopt;
        return shown;
    }
    fs::path render(int number, const std::string& name) {
        // The error is not looked at here; when the folder could not be made, writing the picture
        // fails below and is reported with the file's path.
        std::error_code error;
        fs::create_directories(options_.rendersFolder, error);
        // Step 2 with the name “suggestion” gives “02-suggestion.png”, so the files sort in step
        // order. The buffer has room for six digits, the dash and the closing null.
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02d-", number);
        const fs::path file = options_.rendersFolder / (prefix + name + ".png");
        const std::optional<CGImage> screen = sim_.desktop().windowServer().renderScreen(0);
        if (!screen || !screen->writePNG(file)) {
            throw StepFailure{number, "the screen could not be written to " + file.string()};
        }
        // The screen shows the menu bar as a person sees it; a bundle whose images did not reach
        // the program's folder would show a bare word count there.
        const auto& item = ModelRepository::shared().statusItem;
        // Looked at after the picture is written, so that the message can point to it. An absent
        // or hidden status item passes.
        if (item && item->isVisible && !item->button().image()) {
            throw StepFailure{number,
                              "the menu bar shows the status item without its icon (no image \"StatusItemIcon\" in " +
                                  Bundle::main().resourcePath().string() + "); see " + file.string()};
        }
        return file;
    }
    std::string editorText() const { return editor_->text()->text(); }
    // Returns the records oldest first. The set-up calls it to learn which ones exist already, and
    // the last step to read the new ones.
    static std::vector<UserInputRecord> historyRecords(DatabaseManager& database) {
        return database.databaseQueue().read([](Database& db) {
            return fetchRecords<UserInputRecord>(
                db, "SELECT * FROM " + std::string(UserInputRecord::databaseTableName) + " ORDER BY createdAt");
        });
    }
    void report(DemoStep step) { reporter_.step(step); }

    // The four references must outlive the script; run declares what they refer to outside the
    // lambda that holds it. The link's path is copied.
    const DemoSessionOptions& options_;
    DemoReporter& reporter_;
    ManualRuntime& runtime_;
    sim::SimPlatform& sim_;
    fs::path modelLink_;
    // Keeps a share of the completion manager for as long as the script lives, which is why the
    // script has to go before the repository is reset.
    std::shared_ptr<CompletionManager> manager_;
    // These three pointers own nothing and are null until their step sets them: notes_ and editor_
    // in step 1, signIn_ in step 5.
    sim::SimApp* notes_ = nullptr;
    sim::SimApp* signIn_ = nullptr;
    sim::SimElement* editor_ = nullptr;
    // What step 2 showed: the whole accept ends the field with it.
    std::string firstSuggestion_;
    // The ids of records that existed before the session, collected in the set-up and subtracted
    // in step 6. The element type is optional because that is the type of a record's id.
    std::set<std::optional<std::string>> earlierRecordIds_;
    // Set at the start of each step, before anything can throw, so that an exception without a
    // number of its own can still be placed.
    int step_ = 0;
};

void Script::setUp() {
    step_ = 0;
    // As a person does in the onboarding: the default shortcuts, then the typing history on.
    ShortcutListener::installDefaultShortcuts();
    HistorySettings::trainingDataEnabled().setValue(true);
    runtime_.runUntilIdle();
    // Taken before any typing, or the session's own records would be counted as old ones. Without
    // a database the set stays empty here, and step 6 reports the missing database.
    if (const std::shared_ptr<DatabaseManager> database = DatabaseManager::shared()) {
        for (const UserInputRecord& record : historyRecords(*database)) earlierRecordIds_.insert(record.id);
    }

    ModelRepository& repository = ModelRepository::shared();
    repository.refreshAvailableModels();
    const std::vector<ModelSpec> models = repository.availableModels();
    // The index belongs to this copy of the listing and is handed back to the repository below, so
    // the listing must not be refreshed in between.
    const auto index = indexOfLinkedModel(models, modelLink_);
    if (!index) throw StepFailure{0, "the models folder does not offer " + modelLink_.filename().string()};
    repository.setIndexOfSelectedModel(static_cast<int>(*index));
    // The selection needs the runtime to run before its manager is asked for. A missing manager
    // after that is reported as a model that could not be loaded.
    runtime_.runUntilIdle();
    manager_ = repository.completionManager();
    if (!manager_) throw StepFailure{0, "the model " + options_.modelFile.string() + " could not be loaded"};
    runtime_.advance(1s);
    reporter_.note("Model: " + options_.modelFile.string() + " (" + models[*index].displayName + ")");
}

void Script::focusEditor() {
    step_ = 1;
    sim::SimDesktop& desktop = sim_.desktop();
    sim::SimApp& notes = desktop.launch({.bundleIdentifier = kEditorBundleIdentifier, .name = "Notes"});
    notes_ = &notes;
    // The text area starts with the title line, line break included, so the typed text begins on a
    // line of its own and caretLine can show it alone.
    editor_ = &notes.addWindow({.title = "Untitled", .frame = CGRect{160, 120, 760, 420}})
                   .addTextArea({.frame = CGRect{176, 170, 728, 350},
                                 .text = std::string(kNoteTitle),
                                 .font = sim::SimFont{"DejaVu Sans", 18}});
    // Notes is made the active application first, then its text area takes the focus; the clock
    // then moves on before any key is typed.
    desktop.activate(notes);
    notes.focus(*editor_);
    settle();
    runtime_.advance(1s);
    DemoStep step;
    step.number = 1;
    step.title = "A simulated editor, Notes, is launched and its text area gets the focus";
    step.fieldText = editorText();
    // The length less one leaves out the closing line break, which would otherwise stand inside
    // the quotation marks.
    step.lines.push_back("The note's first line: " + curlyQuoted(kNoteTitle.substr(0, kNoteTitle.size() - 1)));
    report(std::move(step));
}

void Script::typeAndShowSuggestion() {
    step_ = 2;
    typeKeyByKey(options_.typedText);
    DemoStep step;
    step.number = 2;
    step.title = curlyQuoted(options_.typedText) + " is typed key by key";
    step.fieldText = editorText();
    // Compares the whole field, title included. A suggestion that had slipped into the text
    // instead of being drawn beside the caret would fail here, and this is what entitles the
    // report to call the field unchanged.
    if (step.fieldText != std::string(kNoteTitle) + options_.typedText) {
        throw StepFailure{2, "the field's line holds " + curlyQuoted(caretLine(step.fieldText)) + " after typing " +
                                 curlyQuoted(options_.typedText)};
    }
    step.suggestion = shownSuggestion();
    if (!step.suggestion || step.suggestion->empty()) {
        throw StepFailure{2, "the model offered no suggestion for " + curlyQuoted(options_.typedText)};
    }
    // Kept for the next step, where accepting a word brings a new cycle and this text can no
    // longer be asked for.
    firstSuggestion_ = *step.suggestion;
    // render returns a path or throws, so step.render holds a value where the lines below use it.
    step.render = render(2, "suggestion");
    step.lines.push_back("Suggestion beside the caret: " + curlyQuoted(*step.suggestion));
    step.lines.push_back("The field is unchanged: " + curlyQuoted(caretLine(step.fieldText)));
    step.lines.push_back("Screen: " + step.render->string());
    report(std::move(step));
}

void Script::acceptNextWord() {
    step_ = 3;
    // The key comes from the stored preferences; a missing shortcut stops the step before the
    // field is touched.
    const Shortcut nextWord = storedShortcut(3, ShortcutPreferenceKeys::acceptNextWordShortcutKey, "the next word");
    const std::string before = editorText();
    press(nextWord);
    DemoStep step;
    step.number = 3;
    step.title = "Tab, the next-word shortcut, inserts the suggestion's first word";
    step.fieldText = editorText();
    // What the field would hold if the whole suggestion were accepted. The field must have grown
    // and still be a beginning of this. After “Dear” with the suggestion “ Ann, thank you”, a
    // field of “Dear Ann,” passes, while an unchanged “Dear” or a “Dear Bob” fails. Where the word
    // ends is left to the completion code.
    const std::string expectedWhole = before + firstSuggestion_;
    if (step.fieldText.size() <= before.size() || !expectedWhole.starts_with(step.fieldText)) {
        throw StepFailure{3, "Tab did not insert the suggestion's first word: the field holds " +
                                 curlyQuoted(caretLine(step.fieldText))};
    }
    step.suggestion = shownSuggestion();
    if (!step.suggestion) throw StepFailure{3, "after the next word no suggestion was shown"};
    step.render = render(3, "next-word");
    step.lines.push_back("The field: " + curlyQuoted(caretLine(step.fieldText)));
    // Either outcome is accepted and only the wording differs. In the example above “ thank you”
    // completes the first suggestion and is called the rest; any other text is called a new
    // suggestion.
    const bool theRest = step.fieldText + *step.suggestion == expectedWhole;
    step.lines.push_back((theRest ? "The next cycle shows the rest: " : "The next cycle shows a new suggestion: ") +
                         curlyQuoted(*step.suggestion));
    step.lines.push_back("Screen: " + step.render->string());
    report(std::move(step));
}

void Script::acceptWhole() {
    step_ = 4;
    const Shortcut whole =
        storedShortcut(4, ShortcutPreferenceKeys::acceptFullCompletionShortcutKey, "the whole suggestion");
    const std::string before = editorText();
    // Read before the key is pressed, because the press runs further cycles that replace what is
    // shown. This is the text the field must gain, whether or not it is the rest of the first
    // suggestion.
    const std::optional<std::string> shown = shownSuggestion();
    if (!shown) throw StepFailure{4, "no suggestion is shown to accept"};
    press(whole);
    DemoStep step;
    step.number = 4;
    step.title = "The key left of 1, the whole-suggestion shortcut, inserts the rest";
    step.fieldText = editorText();
    // Stricter than step 3: the field must equal the old text plus the whole suggestion, with
    // nothing missing and nothing extra.
    if (step.fieldText != before + *shown) {
        throw StepFailure{4, "the whole accept left the field as " + curlyQuoted(caretLine(step.fieldText)) +
                                 " instead of " + curlyQuoted(caretLine(before + *shown))};
    }
    // Having no suggestion after a whole accept is a valid outcome, unlike after the next word, so
    // it changes the wording and not the result.
    step.suggestion = shownSuggestion();
    step.render = render(4, "whole");
    step.lines.push_back("The field: " + curlyQuoted(caretLine(step.fieldText)));
    step.lines.push_back(step.suggestion ? "The next cycle shows a new suggestion: " + curlyQuoted(*step.suggestion)
                                         : std::string("The next cycle shows no suggestion"));
    step.lines.push_back("Screen: " + step.render->string());
    report(std::move(step));
}

void Script::typeIntoPasswordField() {
    step_ = 5;
    sim::SimDesktop& desktop = sim_.desktop();
    // Opens a second application with a focused field and returns both; the application is kept so
    // that the last step can quit it.
    const sim::FixtureField opened = sim::openPasswordField(desktop, kSignInBundleIdentifier, "");
    signIn_ = opened.app;
    settle();
    runtime_.advance(1s);
    typeKeyByKey(kPassword);
    DemoStep step;
    step.number = 5;
    step.title = "A password field is focused and typed into";
    step.fieldText = opened.field->text()->text();
    step.suggestion = shownSuggestion();
    if (step.suggestion) throw StepFailure{5, "a suggestion was shown in the password field"};
    if (step.fieldText != kPassword) throw StepFailure{5, "the password field holds more than was typed"};
    // The typed password has already left deliveries in the list. Remembering its length confines
    // the search below to what arrives after this press.
    const std::size_t keysBefore = desktop.deliveredKeys().size();
    desktop.keyboard().press(kVK_Tab);
    settle();
    const std::vector<sim::SimDesktop::DeliveredKey> keys = desktop.deliveredKeys();
    for (std::size_t i = keysBefore; i < keys.size(); ++i) {
        // The process and the key code must both match, since a Tab delivered to another
        // application proves nothing here. Once found, the result stays true for the rest of the
        // loop.
        step.tabReachedField = step.tabReachedField || (keys[i].pid == opened.app->pid() && keys[i].keyCode == kVK_Tab);
    }
    if (!step.tabReachedField) throw StepFailure{5, "Tab did not reach the password field"};
    // Compared again after the Tab: the same key accepts a word in the editor, and here it must
    // not have added text.
    if (opened.field->text()->text() != kPassword)
        throw StepFailure{5, "something was inserted into the password field"};
    step.render = render(5, "password");
    // Counts characters as a reader sees them, 11 for “open sesame”, so the report gives the
    // length and not the text.
    step.lines.push_back("No suggestion, nothing inserted: the field holds the " +
                         std::to_string(unicode::graphemeCount(step.fieldText)) + " characters typed");
    step.lines.push_back("Tab reached the field as a Tab");
    step.lines.push_back("Screen: " + step.render->string());
    report(std::move(step));
}

void Script::endAndReadHistory() {
    step_ = 6;
    // The session ends: the two applications quit, the completion manager lets their fields
    // go, and the collector has written what it kept of the editor's.
    sim_.desktop().terminate(*signIn_);
    sim_.desktop().terminate(*notes_);
    // Two seconds on the manual clock for the writing set off by the quitting; reading sooner
    // could find no record.
    for (int i = 0; i < kInsertionSettles; ++i) settle();
    DemoStep step;
    step.number = 6;
    step.title = "The session ends and the typing-history record is read back";
    const std::shared_ptr<DatabaseManager> database = DatabaseManager::shared();
    if (!database) throw StepFailure{6, "the typing-history database could not be opened"};
    std::vector<UserInputRecord> records = historyRecords(*database);
    // Only this session's: a process that ran sessions before keeps one database.
    std::erase_if(records, [&](const UserInputRecord& record) { return earlierRecordIds_.contains(record.id); });
    // Checked after the older records are removed, so records left in a reused home cannot stand
    // in for this session's.
    if (records.empty()) throw StepFailure{6, "no typing-history record was written"};
    for (const UserInputRecord& record : records) {
        // The length is the text before the cursor plus the text after it; a record without the
        // second part adds nothing for it. With 40 characters before and none after, it reports
        // 40.
        DemoHistoryRecord read{record.appBundleIdentifier,
                               unicode::graphemeCount(record.textUpToCursor) +
                                   unicode::graphemeCount(record.textAfterCursor.value_or(""))};
        // The line is built before `read` is moved into the step, which may leave its application
        // name empty.
        step.lines.push_back("Record: application " + read.application + ", " + std::to_string(read.length) +
                             " characters");
        step.historyRecords.push_back(std::move(read));
    }
    report(std::move(step));
}

// The repository is the process's: it gets no model back, as a test process expects it.
struct RepositoryRestore {
    fs::path emptyFolder;
    // Runs on leaving the script's lambda, after a failed step too, while the Application still
    // exists. The manager is reset with the repository pointed at emptyFolder, and the folder
    // setting is cleared after that; the other way round, the reset would run with the setting
    // already gone. The remembered names and listing are dropped as well, so a later session in
    // the same process starts without them.
    ~RepositoryRestore() {
        ModelRepository& repository = ModelRepository::shared();
        ModelRepository::setModelsDirectoryPath(emptyFolder);
        repository.resetCompletionManager();
        ModelRepository::setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        repository.lastInstantiatedModelName.reset();
        repository.lastInstantiatedCompletionLength.reset();
        repository.forgetAvailableModels();
        CompletionManager::keystrokeMonitorName().withLock([](auto& name) { name.reset(); });
    }
};

// The model's name in the models folder: its own, with the extension the folder lists.
fs::path linkName(const fs::path& modelFile) {
    std::string name = modelFile.filename().string();
    // “m.gguf” stays as it is and “m” becomes “m.gguf”. The comparison minds letter case, so
    // “M.GGUF” becomes “M.GGUF.gguf”.
    if (!name.ends_with(".gguf")) name += ".gguf";
    return name;
}

// Puts the link to the model into the models folder; none when it is there, else why not.
std::optional<std::string> linkModel(const fs::path& modelsFolder, const fs::path& modelLink,
                                     const fs::path& modelFile) {
    std::error_code error;
    fs::create_directories(modelsFolder, error);
    if (error)
        return "cannot make the models folder " + modelsFolder.string() + ": " + folderProblem(modelsFolder, error);
    // Looks at the link itself and not at its target, so an earlier link whose model has since
    // been moved is still found and replaced. A name that does not exist is the ordinary first run
    // and no error.
    const fs::file_status existing = fs::symlink_status(modelLink, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return modelLink.string() + " cannot be looked at: " + error.message();
    }
    // Only an earlier demo's link goes; a file of that name is never replaced.
    if (fs::is_symlink(existing)) {
        fs::remove(modelLink, error);
        if (error) return "the earlier demo's link " + modelLink.string() + " cannot be removed: " + error.message();
    } else if (fs::exists(existing)) {
        return modelLink.string() + " is in the way: the demo replaces only its own earlier link there";
    }
    // A relative link target is resolved from the folder holding the link. “m.gguf” given from the
    // current folder would be looked for inside the models folder, so the path is made absolute
    // first.
    const fs::path target = fs::absolute(modelFile, error);
    if (error) return modelFile.string() + " cannot be found from here: " + error.message();
    fs::create_symlink(target, modelLink, error);
    if (error) return "the models folder " + modelsFolder.string() + " cannot take the link: " + error.message();
    return std::nullopt;
}

}  // namespace

std::string folderProblem(const fs::path& folder, const std::error_code& error) {
    std::error_code ignored;
    // Climbs from the folder to the nearest ancestor that exists, since that one explains why the
    // rest could not be made. For “/a/b/c” with a file at “/a/b”, the answer is “/a/b is a file,
    // not a folder”.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        const fs::file_status status = fs::status(at, ignored);
        if (fs::exists(status)) {
            if (!fs::is_directory(status)) return at.string() + " is a file, not a folder";
            return at.string() + " cannot be written (" + error.message() + ")";
        }
        // The root is its own parent and would keep the loop going; a relative path ends by
        // running out of parents. Either way the plain error message is what remains.
        if (at == at.parent_path()) break;
    }
    return error.message();
}

void PrintingDemoReporter::note(const std::string& line) { out_ << line << '\n'; }

void PrintingDemoReporter::step(const DemoStep& step) {
    out_ << '\n' << step.number << ". " << step.title << '\n';
    for (const std::string& line : step.lines) out_ << "   " << line << '\n';
    // Flushed after each step, so a reader sees it while the next one is still working.
    out_.flush();
}

void PrintingDemoReporter::failed(int stepNumber, const std::string& message) {
    // What was printed so far goes out first, so that on a shared terminal the failure appears
    // below the steps it follows.
    out_.flush();
    if (stepNumber > 0) {
        err_ << "quillet: the demo stopped at step " << stepNumber << ": " << message << '\n';
    } else {
        err_ << "quillet: the demo could not start: " << message << '\n';
    }
}

int DemoSession::run(const DemoSessionOptions& options, DemoReporter& reporter) {
    ManualRuntime runtime;
    // Has to exist before anything that asks for the home folder. It outlives the Application,
    // whose inner block ends first.
    sim::SimPlatform sim(sim::SimPlatform::Options{.home = options.home});
    if (sim.homeIsTemporary()) {
        reporter.note("Working in a temporary home, " + sim.home().string() + ", removed at the end");
    } else {
        reporter.note("Working in " + sim.home().string());
    }

    // The model is read where it lies: the session's models folder holds a link to it, so
    // that the folder's start-up tidying never touches the folder the model came from.
    const fs::path modelsFolder = sim.home() / "demo-models";
    const fs::path modelLink = modelsFolder / linkName(options.modelFile);
    // A failure returns before the repository or the preferences have been touched, so there is
    // nothing to put back.
    if (const auto problem = linkModel(modelsFolder, modelLink, options.modelFile)) {
        reporter.failed(0, *problem);
        return kStepFailed;
    }
    // Set before prepareReturningUser, which lists this folder to choose the model.
    ModelRepository::setModelsDirectoryPath(modelsFolder);
    prepareReturningUser(modelLink);

    int status = kStepFailed;
    {
        Application application(runtime);
        status = application.runScript([&] {
            // Declared before the script, so it is destroyed after it: the script gives up its
            // share of the completion manager first, and then the repository is reset.
            const RepositoryRestore restore{sim.home() / "no-models"};
            Script script(options, reporter, runtime, sim, modelLink);
            try {
                script.setUp();
                script.focusEditor();
                script.typeAndShowSuggestion();
                script.acceptNextWord();
                script.acceptWhole();
                script.typeIntoPasswordField();
                script.endAndReadHistory();
                // The hook runs with the application and the model still in place. An exception
                // from it is caught below and reported under step 6, the last number set.
                if (options.afterSession) options.afterSession(runtime);
            } catch (const StepFailure& failure) {
                reporter.failed(failure.number, failure.message);
                return kStepFailed;
            } catch (const std::exception& failure) {
                // Other exceptions carry no step number, so the script is asked which step was
                // running.
                reporter.failed(script.currentStep(), std::string("it failed: ") + failure.what());
                return kStepFailed;
            }
            return kSuccess;
        });
    }
    // Printed while the home still exists; `sim` goes out of scope only after the return. A
    // session that stopped at a step gets the line too.
    if (sim.homeIsTemporary()) reporter.note("\nThe temporary home " + sim.home().string() + " is removed.");
    return status;
}

}  // namespace quillet
