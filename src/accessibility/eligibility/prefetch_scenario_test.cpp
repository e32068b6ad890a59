// A field session started the way a person meets it: the first edit in a browser field starts
// the activation, which captures the rendered window's text, reads the earlier inputs from a
// seeded database, offers the freshly copied clipboard text and prefills the prompt's beginning
// on the model's generation executor before the hand-over. A field the person forces
// completions in is remembered and accepted when they come back to it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/eligibility/activation_task.h"
#include "accessibility/eligibility/activation_test_support.h"
#include "accessibility/focus_tracking_settings.h"
#include "completion/manager/completion_manager.h"
#include "platform/accessibility/ax_names.h"
#include "platform/concurrency/runtime.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_observer.h"
#include "runtime/completion_manager_actor.h"
#include "screencontext/text_field_context_capture.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Capture = TextFieldContextCapture;
using testing::FakeTokenizer;

constexpr const char kBrowser[] = "com.apple.Safari";
// Listed newest first. The seeding dates them by index and the test compares the whole list with
// what the session received, so the order here is part of the expectation.
const std::vector<std::string> kEarlierTexts = {
    "Thanks for the quick reply, the launch date works for the whole team.",
    "Could we move the review to Thursday morning, after the design sync?",
};

// Runs the real manager and monitor on the simulated desktop, with a database of its own handed to
// the activation. The manager is told to record its field session starts, and those records are
// what the tests inspect.
class PrefetchScenarioTest : public sim::SimTest {
protected:
    // The members are initialised before this body runs, so the database and the manager exist
    // when they are used here. The remaining lines bring settings and clipboard state, which are
    // shared by the process, to a known starting point.
    PrefetchScenarioTest() {
        manager->recordsFieldSessionStarts = true;
        pollingOnlyFocusTrackingSetting().reset();
        focusedElementPollingIntervalSetting().reset();
        ActivationTask::setDatabaseForTesting(database);
        Capture::pasteboardContextEnabled().setValue(true);
        Capture::clipboardChangeState().withLock([](auto& state) { state = {}; });
    }
    // The stop is drained first, while the manager and the database are alive and the test sources
    // are still installed. Taking the sources away earlier would leave a running activation
    // without them.
    ~PrefetchScenarioTest() override {
        CompletionManagerActor::shared().enqueue([this] { manager->stop(); });
        runtime.runUntilIdle();
        ActivationModel::setSourceForTesting(nullptr);
        ActivationTask::setDatabaseForTesting(nullptr);
        Capture::pasteboardContextEnabled().reset();
    }

    // The two selections, the longest and the most recent, each allow two inputs, so neither of
    // the two seeded texts is squeezed out by a limit.
    static ModelSpec model() {
        ModelSpec description;
        auto& config = description.customProperties.promptTemplates.config;
        config.previousUserInputFetchSize = 20;
        config.previousUserInputLongestCount = 2;
        config.previousUserInputMostRecentCount = 2;
        return description;
    }

    // Earlier messages typed on the same site a day and two days ago.
    void seedEarlierInputs() {
        database->databaseQueue().write([](Database& db) {
            for (std::size_t i = 0; i < kEarlierTexts.size(); ++i) {
                UserInputRecord record;
                record.id = "0190F7A2-0000-7000-8000-10000000000" + std::to_string(i);
                // Index 0 is 86400 seconds old, one day, and index 1 is 172800 seconds old, two
                // days, so a higher index means an older input.
                record.updatedAt = Date::now().addingTimeInterval(-86400.0 * static_cast<double>(i + 1));
                record.createdAt = record.updatedAt;
                record.appBundleIdentifier = kBrowser;
                record.appProperties.bundleIdentifier = kBrowser;
                record.typingContext = "example.com";
                record.textUpToCursor = kEarlierTexts[i];
                insertRecord(db, record);
            }
        });
    }

    // Launches without activating. The tests choose the active application themselves, after they
    // have set up windows and focus.
    sim::SimApp& launch(const std::string& bundleIdentifier, const std::string& name) {
        return sim.desktop().launch({.bundleIdentifier = bundleIdentifier,
                                     .name = name,
                                     .launchDate = Date{Runtime::current().secondsSince1970() - 60}});
    }
    void onActor(std::function<void()> body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
    CompletionAccessibilityMonitor& monitor() { return *manager->accessibilityMonitor; }
    // True when the monitor holds this very element as the field whose session may start; false
    // when it holds none or another one.
    bool isWaiting(const sim::SimElement& element) {
        const auto held = monitor().currentlyObservedTextFieldForStarting();
        return held && *held == element.element();
    }

    const std::shared_ptr<DatabaseManager> database = std::make_shared<DatabaseManager>();
    const std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(model(), 4);
};

// The steps must keep this order: inputs, model and clipboard are in place before the manager
// starts, the field is waiting before the edit, and the edit is what sets off the activation whose
// results are checked.
TEST_F(PrefetchScenarioTest, TheFirstEditInABrowserFieldPrefetchesAndHandsTheFieldOver) {
    seedEarlierInputs();
    const auto fakeModel = testing::FakeActivationModel::install();
    // The activation needs a coordinator to size the prefix with. The small prefix and the large
    // context size leave room for the earlier inputs and the clipboard text, which the last checks
    // look for.
    auto coordinator = std::make_shared<PromptCoordinator>();
    coordinator->templates = PromptTemplates::makeDefault();
    coordinator->promptPrefix = {FakeTokenizer::kBos, 'P'};
    coordinator->longContextSize = 10000;
    manager->promptCoordinator = coordinator;

    sim::SimApp& browser = launch(kBrowser, "Safari");
    auto& window = browser.addWindow({.title = "Contact", .frame = {100, 100, 900, 600}});
    auto& page = window.addWebArea("https://www.example.com/contact", CGRect(100, 130, 900, 570));
    page.addStaticText("Send us a message about your order", CGRect(130, 170, 600, 20));
    auto& field = page.addTextArea({.frame = CGRect(130, 300, 700, 200), .text = "Dear team, I would like"});
    // A note copied a moment ago in another application.
    sim::SimApp& notes = launch("com.apple.Notes", "Notes");
    (void)Capture::clipboardContext();
    // The copy comes after the clipboard was read once, so that it is a change against what that
    // reading saw. It also comes before the browser is activated, as a copy made elsewhere would.
    notes.copy("Order 4471 arrived without the charger");
    sim.desktop().activate(browser);
    browser.focus(field);

    onActor([this] { manager->start(); });
    // Focus alone starts no session: the field is merely held until the person edits it.
    ASSERT_TRUE(isWaiting(field));
    field.text()->type(" ");
    runtime.runUntilIdle();
    // Going idle does not move the simulated clock, so the clock is advanced as well for the steps
    // that wait on time.
    runtime.advance(50ms);

    const auto starts = manager->fieldSessionStarts();
    ASSERT_EQ(starts.size(), 1u);
    const CompletionManager::FieldSessionStart& start = starts[0];
    EXPECT_EQ(start.element, field.element());
    EXPECT_EQ(start.pid, browser.pid());
    ASSERT_TRUE(start.pageURL);
    EXPECT_EQ(start.pageURL->absoluteString(), "https://www.example.com/contact");
    EXPECT_EQ(start.domain, "example.com");
    ASSERT_TRUE(start.screenshotText);
    // Searched for instead of compared, since the captured window may hold other text besides this
    // line.
    EXPECT_NE(start.screenshotText->find("Send us a message about your order"), std::string::npos);
    EXPECT_EQ(start.previousUserInputs, kEarlierTexts) << "both the site's, newest first";
    EXPECT_EQ(start.pasteboardText, "Order 4471 arrived without the charger");
    EXPECT_TRUE(start.textFieldProperties);
    ASSERT_TRUE(start.cursorAttributes);
    EXPECT_EQ(start.cursorAttributes->textUpToCursorSanitized, "Dear team, I would like ");
    EXPECT_FALSE(start.userForceActivated) << "the first edit, not the shortcut";
    EXPECT_GT(start.focusStart, 0);
    EXPECT_FALSE(start.omitFirstDisplayTelemetry);
    EXPECT_EQ(start.ocrOutcome, "ran");
    EXPECT_TRUE(start.modelColdLoad);

    // Prefilled after the earlier inputs, with them and the clipboard, on the generation executor.
    const auto prefills = fakeModel->prefills.value();
    ASSERT_EQ(prefills.size(), 1u);
    EXPECT_TRUE(prefills[0].onGenerationExecutor);
    ASSERT_TRUE(prefills[0].chunkMap);
    // Turns the prefilled tokens back into text, so that the checks can look for the sections by
    // their wording without depending on exact token positions.
    const std::string prefilled = *fakeModel->fakeTokenizer->detokenize(prefills[0].tokens, false, false);
    EXPECT_NE(prefilled.find(kEarlierTexts[0]), std::string::npos);
    EXPECT_NE(prefilled.find("Order 4471 arrived without the charger"), std::string::npos);
}

// Goes to another application and back, with the box staying the same element throughout. The
// sticky entry made by the forced activation is what changes the outcome between the first visit
// and the second.
TEST_F(PrefetchScenarioTest, AForcedFieldIsAcceptedWhenThePersonComesBack) {
    // The mail client allows only its composer's classes: this box is rejected.
    sim::SimApp& mail = launch("com.readdle.SparkDesktop", "Spark");
    auto& mailWindow = mail.addWindow({.title = "Notes", .frame = {0, 30, 1200, 800}});
    CFArray classes{CFType(std::string("notes-box"))};
    auto& box = mailWindow.addTextArea({.frame = CGRect{0, 100, 600, 300},
                                        .text = "Remember to",
                                        .attributes = {{kAXDOMClassListAttribute, CFType(classes)}}});
    sim::SimApp& editor = launch("com.apple.TextEdit", "TextEdit");
    auto& page = editor.addWindow({.title = "Untitled", .frame = {0, 30, 1200, 800}})
                     .addTextArea({.frame = CGRect{0, 100, 800, 500}, .text = "Chapter one"});
    // Each application gets its focused element before the manager starts, so the switches further
    // down need just an activation to bring the right field into focus.
    editor.focus(page);
    mail.focus(box);
    sim.desktop().activate(mail);

    onActor([this] { manager->start(); });
    // Without this rejection the final check would pass for a box that was acceptable all along.
    EXPECT_FALSE(isWaiting(box)) << "the evaluation rejects it";
    onActor([this] { monitor().forceActivateInCurrentField(true); });
    ASSERT_EQ(manager->fieldSessionStarts().size(), 1u);
    EXPECT_TRUE(manager->fieldSessionStarts()[0].userForceActivated);
    ASSERT_EQ(monitor().stickyForceActivatedFields().size(), 1u);

    sim.desktop().activate(editor);
    runtime.runUntilIdle();
    // Shows that the monitor really moved to the editor's page. The box is therefore evaluated
    // anew on the return and is not simply still held from before.
    EXPECT_TRUE(isWaiting(page));
    sim.desktop().activate(mail);
    runtime.runUntilIdle();
    EXPECT_TRUE(isWaiting(box)) << "sticky from now on";
}

}  // namespace
}  // namespace quillet
