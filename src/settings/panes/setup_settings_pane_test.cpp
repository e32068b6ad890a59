/*
 * Hosts the real pane on a simulated desktop and checks what it draws and what its buttons do. A
 * test arranges the facts first, hosts the pane, lets the runtime go idle so that the states read
 * on appearing reach the screen, and then inspects the views. The repository, the preferences and
 * the global defaults are shared between tests, so the fixture points them at its own folder and
 * puts them back. A second fixture adds a local HTTP server to take the model row through a failed
 * and a successful download.
 */
#include "settings/panes/setup_settings_pane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "attention/attention_center.h"
#include "foundation/installed.h"
#include "models/model_download_test_support.h"
#include "models/model_preference_keys.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/net/curl_transport.h"
#include "platform/net/loopback_server_test_support.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/hosting_render_test_support.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/ns_notification_center.h"
#include "platform/system/user_defaults.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/inline_prediction_setting.h"
#include "preferences/urlcommands/url_command.h"
#include "screencontext/text_field_context_capture.h"
#include "settings/settings_services_test_support.h"
#include "settings/settings_view.h"
#include "settings/settings_window_manager.h"
#include "support/test_env.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// Holds the shared repository, a small model and a counter of the posts to the attention issues.
// Tests compare issuePosts before and after an action to tell whether a post came inside a click
// or on a later turn.
class SetupSettingsPaneTest : public sim::SimTest {
protected:
    // The models folder is temporary and the web host is cleared, so by default no model is there
    // and the privacy phrase has no link. The observer is added last and counts posts from then
    // on.
    void SetUp() override {
        repository.setModelsDirectoryPath(folder.path());
        repository.setDefaultModel(tinyModel);
        URLCommand::setWebHostForTesting(std::nullopt);
        issuesToken = NSNotificationCenter::defaultCenter().addObserver(
            std::string(AttentionCenter::issuesMayHaveChanged), nullptr, nullptr,
            [this](const NSNotification&) { ++issuePosts; });
    }
    // ModelRepository::shared() outlives the fixture, so what a test left in it would show up in
    // the next one. The task and the error are cleared before the directory and the default model
    // go back to their own values.
    void TearDown() override {
        repository.downloadTask.reset();
        repository.lastDownloadErrorMessage.reset();
        repository.lastDownloadErrorModelIdentifier.reset();
        repository.setModelsDirectoryPath(std::nullopt);
        repository.setDefaultModel(std::nullopt);
        TextFieldContextCapture::pasteboardContextEnabled().reset();
        UserDefaults::global().removeObjectForKey(InlinePredictionSetting::key);
        URLCommand::setWebHostForTesting(std::nullopt);
    }

    // The cases fill this by position, so the order matters: {true, false, true, false, true} is
    // accessibility granted, screen recording missing, predictions on, clipboard off and the model
    // there, which leaves three optional steps.
    struct Facts {
        bool accessibility, screenRecording, inlinePrediction, clipboardContext, model;
    };
    // Changes the system behind the pane and not the pane itself: a pane already hosted shows new
    // permissions after its next refresh. Call it before host() to have the first refresh read
    // these facts.
    void arrange(const Facts& f) {
        sim.desktop().permissions().accessibility = f.accessibility;
        sim.desktop().permissions().screenRecording = f.screenRecording;
        UserDefaults::global().setObject(PropertyList(f.inlinePrediction), InlinePredictionSetting::key);
        TextFieldContextCapture::pasteboardContextEnabled().setValue(f.clipboardContext);
        // Removing a file that isn't there is no error, so this also works for the first case.
        std::filesystem::remove(tinyModel.filePath());
        // Four bytes are enough for the pane to show the model as downloaded, although tinyModel
        // states a size of 3 MiB. The stream is a temporary, so the file is written and closed by
        // the end of this line.
        if (f.model) std::ofstream(tinyModel.filePath()) << "gguf";
    }
    // update() makes the first render and lets the pane appear, so its refresh has run on return.
    // The new values are drawn once the runtime has gone idle. The frame is tall enough to hold
    // the header, the rows and the note.
    std::shared_ptr<NSHostingView> host() {
        auto h = std::make_shared<NSHostingView>(AnyView(SetupSettingsPane{{}, testing::settingsServices()}));
        h->setFrame(CGRect(0, 0, 760, 1100));
        h->update();
        return h;
    }
    // The checklist's five buttons, top to bottom.
    static std::vector<const HostedViewRecord*> buttons(NSHostingView& h) { return ViewInspector(h).findAll("Button"); }
    // Finds part of a text, unlike find, which the tests give a complete title or symbol name. The
    // long header texts are recognised by their opening words this way.
    static bool shows(NSHostingView& h, const std::string& text) {
        for (const auto* r : ViewInspector(h).findAll("Text"))
            if (r->text.find(text) != std::string::npos) return true;
        return false;
    }

    ModelRepository& repository = ModelRepository::shared();
    testing::TempDir folder;
    // Used as the default model by SetUp. No family is named, and the tests expect no licence
    // terms for it, which keeps the number of buttons at five.
    const ModelSpec tinyModel{.identifier = "tiny-model",
                              .quantization = "Q8_0",
                              .quantizationDelimiter = "-",
                              .host = ModelSpec::Host::huggingFace("tests/tiny"),
                              .displayName = "Tiny Model",
                              .size = 3 * 1048576};
    // Kept as a member so that the observation lasts as long as the test.
    ObserverToken issuesToken;
    int issuePosts = 0;
};

// Takes the pane through the facts of SetupChecklist's rules to the drawn result: title, symbol,
// start of the explanation, and the five buttons with their labels and whether they can be
// clicked.
TEST_F(SetupSettingsPaneTest, TheHeaderRowsAndTroubleshootingFollowWhatThePaneReadsOnAppear) {
    struct Case {
        const char* name;
        Facts facts;
        const char* title;
        const char* symbol;
        const char* headerStart;
        std::vector<std::string> labels;
        // The opposite of SetupRowState::disabled, in the order of the rows: accessibility, screen
        // recording, model, predictions, clipboard.
        std::vector<bool> enabled;
        bool troubleshooting;
    };
    const std::string openSettings = "Open System Settings";
    // In the first case two optional steps and predictions are open as well, yet the title stays
    // at "Setup Required" and the text speaks of accessibility, because required steps come first.
    const Case cases[] = {
        {"nothing yet",
         {false, false, true, false, false},
         "Setup Required",
         "exclamationmark.triangle.fill",
         "To provide auto-complete functionality",
         {openSettings, openSettings, "Download", "Disable", "Enable"},
         {true, false, true, false, true},
         true},
        {"only the model missing",
         {true, true, false, true, false},
         "Setup Required",
         "exclamationmark.triangle.fill",
         "Great! Accessibility permission is granted.",
         {"Granted", "Granted", "Download", "Disabled", "Enabled"},
         {false, false, true, false, false},
         false},
        {"three optional steps",
         {true, false, true, false, true},
         "3 Optional Steps Left",
         "circle.fill",
         "For better suggestions",
         {"Granted", openSettings, "Downloaded", "Disable", "Enable"},
         {false, true, false, false, true},
         true},
        {"the system's predictions on",
         {true, true, true, true, true},
         "One Optional Step Left",
         "circle.fill",
         "We recommend disabling",
         {"Granted", "Granted", "Downloaded", "Disable", "Enabled"},
         {false, false, false, true, false},
         false},
        {"clipboard context off",
         {true, true, false, false, true},
         "One Optional Step Left",
         "circle.fill",
         "Clipboard context is still off.",
         {"Granted", "Granted", "Downloaded", "Disabled", "Enable"},
         {false, false, false, false, true},
         false},
        {"all set",
         {true, true, false, true, true},
         "All Set!",
         "checkmark.circle.fill",
         "Quillet is set up and ready to use.",
         {"Granted", "Granted", "Downloaded", "Disabled", "Enabled"},
         {false, false, false, false, false},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(c.facts);
        // A fresh pane for each case, so its states start from false again and the appearance has
        // to read the facts just arranged.
        auto h = host();
        runtime.runUntilIdle();
        ViewInspector inspector(*h);
        EXPECT_NO_THROW(inspector.find(c.title));
        EXPECT_NO_THROW(inspector.find(c.symbol));
        EXPECT_TRUE(shows(*h, c.headerStart)) << inspector.dump();
        const auto all = buttons(*h);
        // An assertion and not an expectation, since the loop below indexes labels and enabled by
        // the buttons found.
        ASSERT_EQ(all.size(), 5u);
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i]->text, c.labels[i]) << i;
            EXPECT_EQ(all[i]->enabled, c.enabled[i]) << i;
        }
        EXPECT_EQ(shows(*h, "Troubleshooting"), c.troubleshooting);
    }
}

// Separates the first render from the one after the refresh: the setup is finished from the start,
// but the pane can't know that before it has appeared.
TEST_F(SetupSettingsPaneTest, ThePaneStartsFromNothingAndReadsTheSystemWhenItAppears) {
    arrange({true, true, false, true, true});
    auto h = host();
    EXPECT_NO_THROW(ViewInspector(*h).find("Setup Required")) << "the states start false, before appearing";
    // Already posted before the runtime has run, so refresh posts directly and not through the
    // queue.
    EXPECT_EQ(issuePosts, 1) << "the appearance's refresh tells the issues";
    runtime.runUntilIdle();
    EXPECT_NO_THROW(ViewInspector(*h).find("All Set!"));
}

// Checks the two things that depend on the default model itself: its name inside the explanation,
// and the terms notice for one family.
TEST_F(SetupSettingsPaneTest, TheModelTextNamesTheModelAndAGemmaModelShowsItsTermsUntilItIsThere) {
    ModelSpec gemma = tinyModel;
    gemma.identifier = "gemma-3-1b";
    gemma.displayName = "Gemma 3 1B";
    gemma.family = ModelFamily::gemma3;
    repository.setDefaultModel(gemma);
    arrange({true, true, false, true, false});
    auto h = host();
    runtime.runUntilIdle();
    EXPECT_TRUE(shows(*h, "The recommended model (Gemma 3 1B) will be downloaded automatically"));
    // Five buttons belong to the rows, so a sixth has to come from the terms notice.
    const auto termsShown = [&] { return ViewInspector(*h).findAll("Button").size() > 5; };
    EXPECT_TRUE(termsShown());

    // Written to disk behind the repository's back, so the change has to be announced by hand on
    // the next line to make the pane render again.
    std::ofstream(gemma.filePath()) << "gguf";
    repository.objectWillChange().send();
    runtime.runUntilIdle();
    EXPECT_FALSE(termsShown()) << "a model that is there needs no terms";
    // The model is missing again for this part, so the absence of the terms is down to the family
    // and not to a file that is there.
    repository.setDefaultModel(tinyModel);
    arrange({true, true, false, true, false});
    h->update();
    EXPECT_FALSE(termsShown()) << "another family shows none";
}

// The model's name comes from the catalogue: it shows as written, never as Markdown.
TEST_F(SetupSettingsPaneTest, TheModelsNameInTheHeaderShowsAsWritten) {
    // The name carries an underscore, stars, a link and backticks, each of which Markdown would
    // take for formatting.
    ModelSpec odd = tinyModel;
    odd.identifier = "odd-model";
    odd.displayName = "Tiny_Model *2B* [beta](https://example.com) `q4`";
    repository.setDefaultModel(odd);
    arrange({true, true, false, true, false});
    auto h = host();
    runtime.runUntilIdle();
    // The search looks at the drawn text, after Markdown has been read. An unescaped name would
    // have lost its signs by then and would not be found.
    EXPECT_TRUE(shows(*h, "The recommended model (" + odd.displayName + ") will be downloaded automatically"))
        << ViewInspector(*h).dump();
    repository.setDefaultModel(tinyModel);
}

// Calls the text functions directly, without a pane, first with no web host and then with one.
TEST_F(SetupSettingsPaneTest, ScreenTextsUseTheOnePrivacyClauseAndThePhraseLinksOnlyWithAWebHost) {
    // The two required facts are true and the rest false, so screen recording is the first open
    // step and its text is the one returned.
    const SetupStates screenMissing{.accessibilityAvailable = true, .modelAvailable = true};
    const std::string clause = SetupSettingsPane::screenContentsPrivacyClause();
    for (const std::string& text : {SetupSettingsPane::headerDescription(screenMissing, "m"),
                                    SetupSettingsPane::screenRecordingRowDescription()}) {
        EXPECT_NE(text.find(clause), std::string::npos) << text;
        // The words "never stored" belong to the clipboard texts; the texts about the screen must
        // not make that promise.
        EXPECT_EQ(text.find("never stored"), std::string::npos) << text;
        EXPECT_EQ(text.find("]("), std::string::npos) << "no web host, no link";
        EXPECT_NE(text.find("Learn more about how Quillet protects your privacy."), std::string::npos);
    }
    // The host is looked up when a text is built, so this has to come before the cases below,
    // which build theirs on the spot.
    URLCommand::setWebHostForTesting("quillet.example");
    struct Case {
        std::string text;
        const char* campaign;
    };
    // Three texts can carry the link, each with a campaign of its own. A default SetupStates gives
    // the accessibility text, as that step comes first.
    const Case cases[] = {
        {SetupSettingsPane::headerDescription(SetupStates{}, "m"), "permissionsSettingsAccessibilityWarning"},
        {SetupSettingsPane::headerDescription(screenMissing, "m"), "permissionsSettingsScreenRecordingWarning"},
        {SetupSettingsPane::screenRecordingRowDescription(), "permissionsSettingsScreenRecording"},
    };
    for (const auto& c : cases) {
        // The full stop is expected after the closing bracket, outside the link.
        EXPECT_NE(c.text.find("[Learn more about how Quillet protects your privacy](https://quillet.example/help/"
                              "privacy?utm_source=app&utm_medium=link&utm_campaign=" +
                              std::string(c.campaign) + ")."),
                  std::string::npos)
            << c.text;
    }
}

// Starts with predictions as the one open step, so a single click has to finish the setup.
TEST_F(SetupSettingsPaneTest, DisableWritesTheGlobalKeyAndRereadsAtOnce) {
    arrange({true, true, true, true, true});
    auto h = host();
    runtime.runUntilIdle();
    ViewInspector(*h).button("Disable").tap();
    EXPECT_EQ(UserDefaults::global().boolForKey(InlinePredictionSetting::key), false);
    // Taken after the click, so it already includes the post made inside it. If the count then
    // stays the same while the runtime goes idle, nothing was queued.
    const int posts = issuePosts;
    runtime.runUntilIdle();
    EXPECT_EQ(issuePosts, posts) << "the re-read posted already, inside the click";
    EXPECT_NO_THROW(ViewInspector(*h).find("All Set!"));
    EXPECT_EQ(buttons(*h)[3]->text, "Disabled");
    EXPECT_FALSE(buttons(*h)[3]->enabled);
}

// The counterpart of the test above: Enable queues its post, and an activation reaches the pane on
// a later turn. Accessibility is missing at first, which shows that the clipboard's button doesn't
// wait for it.
TEST_F(SetupSettingsPaneTest, EnableAndBecomingActiveTellTheIssuesOnTheNextTurn) {
    arrange({false, true, false, false, true});
    auto h = host();
    runtime.runUntilIdle();
    NSPasteboard::general().setString("on the clipboard", NSPasteboardTypeString);

    // Taken once the pane has settled, so the post made on appearing is already counted and the
    // steps below add exactly one each.
    const int before = issuePosts;
    ViewInspector(*h).button("Enable").tap();
    EXPECT_TRUE(TextFieldContextCapture::pasteboardContextEnabled().value());
    EXPECT_EQ(issuePosts, before) << "queued, not posted inside the click";
    runtime.runUntilIdle();
    EXPECT_EQ(issuePosts, before + 1);
    EXPECT_EQ(buttons(*h)[4]->text, "Enabled");

    // Accessibility granted in System Settings, then back to the program.
    sim.desktop().permissions().accessibility = true;
    NSNotificationCenter::defaultCenter().post(NSApplicationDidBecomeActiveNotification);
    // Posting the activation alone changes nothing yet; the pane's refresh, with its own post,
    // follows when the runtime runs.
    EXPECT_EQ(issuePosts, before + 1);
    runtime.runUntilIdle();
    EXPECT_EQ(issuePosts, before + 2);
    EXPECT_EQ(buttons(*h)[0]->text, "Granted");
}

// Taps the first button by position, since two buttons read "Open System Settings" in this state
// and a search by label would be ambiguous.
TEST_F(SetupSettingsPaneTest, ThePermissionButtonsOpenThePrivacyPanes) {
    arrange({false, false, false, true, true});
    auto h = host();
    runtime.runUntilIdle();
    ViewInspector::Control(*buttons(*h)[0]).tap();
    // Asserted first, because back() on an empty list is undefined.
    ASSERT_FALSE(sim.desktop().openedURLs().empty());
    EXPECT_EQ(sim.desktop().openedURLs().back().absoluteString(), SetupSettingsPane::kAccessibilitySettingsURL);
}

// The download row against a real server on this machine.
class SetupSettingsPaneDownloadTest : public SetupSettingsPaneTest {
protected:
    // The server has to be bound before its address goes into the preference. The base SetUp runs
    // before the model is made, as it sets up the repository that the download will use.
    void SetUp() override {
        ASSERT_TRUE(server.isBound());
        SetupSettingsPaneTest::SetUp();
        MainAppPreferences::sharedInstance().setValue(server.url("/"), ModelPreferenceKeys::modelHostingBaseURL);
        // Made in a subfolder, apart from the place where the repository looks for the model, so
        // the row still starts with "Download".
        model = testing::makeGGUF(folder.path() / "scratch", 8192);
    }
    // The release comes first: a test that stopped early may have left the first request waiting,
    // and the server could not finish with it still held.
    void TearDown() override {
        server.release();
        MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::modelHostingBaseURL);
        SetupSettingsPaneTest::TearDown();
    }
    // Serves the model; the first request waits for the server's release and is cut short.
    void serve() {
        // The handler runs on the server's threads and the content provider after the handler has
        // returned, so the bytes are shared by pointer and the flag is atomic.
        auto body = std::make_shared<std::string>(model);
        auto first = std::make_shared<std::atomic<bool>>(true);
        const std::string path = "/" + tinyModel.host.path + "/resolve/main/" + tinyModel.identifierFileName();
        server.server().Get(path, [this, body, first](const httplib::Request&, httplib::Response& r) {
            // exchange returns the old value, so exactly one request sees true, even if two arrive
            // together.
            const bool failing = first->exchange(false);
            if (failing) server.holdUntilReleased();
            // The failing answer stops after a third of the bytes, while the length announced
            // below is that of the whole model. The client can therefore tell that the transfer
            // was cut short.
            const std::size_t end = failing ? body->size() / 3 : body->size();
            r.set_content_provider(body->size(), "application/octet-stream",
                                   [body, end](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                       // Returning false ends the transfer. In a complete answer
                                       // offset doesn't reach end here, because the server stops
                                       // asking once the announced length has been sent.
                                       if (offset >= end) return false;
                                       return sink.write(body->data() + offset,
                                                         std::min<std::size_t>(4096, end - offset));
                                   });
        });
    }
    // Runs the runtime until the task is gone, for success and failure alike, so callers look at
    // the row to learn which it was. Gives false if 20 seconds pass first.
    bool waitForDownload() {
        return runtime.runUntil([&] { return repository.downloadTask == nullptr; }, 20s);
    }

    testing::LoopbackServer server;
    // A real transport for this fixture, so the download goes over a socket. It is declared after
    // server and so is destroyed before it.
    ScopedInstall<std::shared_ptr<HTTPTransport>> curl{&HTTPTransport::install, std::make_shared<CurlTransport>()};
    std::string model;
};

// Follows one row through two clicks: the first download is held, cut short and reported, the
// second runs to the end and finishes the setup.
TEST_F(SetupSettingsPaneDownloadTest, TheRowShowsTheDownloadItsFailureAndItsEnd) {
    serve();
    arrange({true, true, false, true, false});
    auto h = host();
    runtime.runUntilIdle();
    // Looks the button up anew at each call, since a render in between can replace the record.
    const auto modelButton = [&] { return buttons(*h)[2]; };
    ASSERT_EQ(modelButton()->text, "Download");

    ViewInspector::Control(*modelButton()).tap();
    // Waiting for the request to arrive gives a stable moment to check: the server holds its
    // answer, so the download can't end before the label is read.
    ASSERT_TRUE(runtime.runUntil([&] { return server.arrivals() == 1; }, 20s));
    runtime.runUntilIdle();
    EXPECT_EQ(modelButton()->text, "Downloading…");
    EXPECT_FALSE(modelButton()->enabled);
    server.release();
    ASSERT_TRUE(waitForDownload());
    runtime.runUntilIdle();
    // With the task gone and no model there, the label falls back to "Download" and the button can
    // be clicked again, which the second half relies on.
    EXPECT_EQ(modelButton()->text, "Download");
    EXPECT_TRUE(shows(*h, "The model download failed")) << ViewInspector(*h).dump();

    // The server's flag is used up by now, so this request gets the whole model without being
    // held.
    ViewInspector::Control(*modelButton()).tap();
    ASSERT_TRUE(waitForDownload());
    runtime.runUntilIdle();
    EXPECT_EQ(modelButton()->text, "Downloaded");
    EXPECT_FALSE(modelButton()->enabled);
    EXPECT_FALSE(shows(*h, "The model download failed")) << "the notice goes with the model's arrival";
    EXPECT_NO_THROW(ViewInspector(*h).find("All Set!"));
}

}  // namespace
}  // namespace quillet
