/*
 * These tests drive requests from the call or the link to what the person and the support service
 * would see: the alerts shown, the opened mail URL, and the folder that the form writes for a sent
 * request. The fixture's form, capture and build settings are shared by the steps of a test, and a
 * ScopedInstall swaps one of them for a scope, for instance no form to reach the mail way. How the
 * form is answered decides the rest: Send ends the capture and brings the thanks, while Cancel or
 * no answer leaves the capture alone.
 */
#include "diagnostics/support/support_requests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "build_config.h"
#include "diagnostics/support/support_keys.h"
#include "diagnostics/support/support_test_support.h"
#include "platform/appkit/ns_application.h"
#include "platform/net/url.h"
#include "platform/system/bundle.h"
#include "platform/system/files.h"
#include "platform/system/system_log.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/url_command.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A file that cannot be read gives a JSON null, while text that is not JSON throws and so fails
// the test.
json readJSON(const fs::path& path) {
    const auto bytes = readFile(path);
    return bytes ? json::parse(std::string(bytes->begin(), bytes->end())) : json();
}

std::vector<std::string> titles(const std::vector<SupportSubject>& subjects) {
    std::vector<std::string> out;
    for (const auto& subject : subjects) out.push_back(subject.title);
    return out;
}

std::vector<std::string> predefinedTitles() { return titles(SupportSubject::predefined()); }

// Answers the form with Send and notes, at the thanks, whether the capture file was still there.
class SendingPresenter final : public ModalPresenter {
public:
    explicit SendingPresenter(fs::path captureFile) : captureFile_(std::move(captureFile)) {}
    void present(ModalPresentation& presentation) override {
        presented.push_back(presentation.messageText);
        if (presentation.messageText == SupportRequests::kConfirmationTitle) {
            // The check has to happen here, while the thanks are being presented. After
            // createRequest has returned, a file removed too late would look the same as one
            // removed in time.
            captureFileAtThanks = fs::exists(captureFile_);
            informativeTextAtThanks = presentation.informativeText;
        }
        // The form is sent only if Send is its first button, so this presenter depends on the
        // order of the buttons.
        presentation.chosenButton = presentation.buttons.front();
        presentation.answered = true;
    }
    std::vector<std::string> presented;
    // Empty means that the thanks were not shown at all, which differs from shown with the file
    // gone. Comparing it with false therefore fails in the first case too.
    std::optional<bool> captureFileAtThanks;
    std::string informativeTextAtThanks;

private:
    fs::path captureFile_;
};

class SupportRequestFormTest : public testing::SupportRequestTest {};

// Each case sets what the form holds, makes a request that nobody answers, and reads the form
// afterwards. The table covers the joining rules: an empty held message adds no line break in
// front of the body, and a thread drops the held message, so "earlier" does not appear in the
// expected text.
TEST_F(SupportRequestFormTest, BodyAndSubjectsFromTheArgumentsAndWhatTheFormHeld) {
    struct Case {
        const char* what;
        std::optional<std::string> held;  // the form's message before the request
        std::optional<std::string> body;
        std::optional<std::string> subject;
        std::optional<std::string> threadId;
        std::optional<std::string> expectedBody;
        std::vector<std::string> expectedSubjects;
    };
    const std::string attached = SupportRequests::kContinuedConversationText;
    std::vector<std::string> withCustom = predefinedTitles();
    withCustom.insert(withCustom.begin(), "Compatibility of Editor");
    const std::vector<Case> cases = {
        {"no arguments", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, predefinedTitles()},
        {"no arguments keep what the form held", "earlier", std::nullopt, std::nullopt, std::nullopt, "earlier",
         predefinedTitles()},
        {"a body into an empty form", "", "It crashed.", std::nullopt, std::nullopt, "It crashed.", predefinedTitles()},
        {"a body into a form without one", std::nullopt, "It crashed.", std::nullopt, std::nullopt, "It crashed.",
         predefinedTitles()},
        {"a body below an unsent message", "earlier", "It crashed.", std::nullopt, std::nullopt, "earlier\nIt crashed.",
         predefinedTitles()},
        {"a thread without a body", "earlier", std::nullopt, std::nullopt, "thread-9", attached, predefinedTitles()},
        {"a thread and a body", std::nullopt, "It crashed.", std::nullopt, "thread-9", attached + "\nIt crashed.",
         predefinedTitles()},
        {"a custom subject goes first", std::nullopt, std::nullopt, "Compatibility of Editor", std::nullopt,
         std::nullopt, withCustom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same form serves all cases and keeps its fields between them, so the message and the
        // subjects are set anew each time. "Left over" must be gone afterwards, which shows that
        // the subjects are replaced and not added to.
        form->setBody(c.held);
        form->setSubjects({{"Left over"}});
        sim.modal().clearPresented();
        requests->createRequest(c.body, c.subject, {}, c.threadId);  // nobody answers: not sent
        EXPECT_EQ(form->body(), c.expectedBody);
        EXPECT_EQ(titles(form->subjects()), c.expectedSubjects);
        EXPECT_EQ(form->supportedLanguages(), (std::vector<std::string>{"en", "de"}));
        // Exactly one presentation means the form alone: nothing was sent, so no thanks followed.
        // The count holds for each case because the list was cleared before the request.
        EXPECT_EQ(sim.modal().presented().size(), 1u);
        EXPECT_TRUE(sentRequests().empty());
    }
    EXPECT_EQ(form->apiHost(), "support.example");
    EXPECT_EQ(form->formIdentifier(), testing::kTestFormIdentifier);
    EXPECT_EQ(form->productName(), "Quillet");
    // The form shows as the program's own window would: with a Dock icon, in front.
    EXPECT_EQ(NSApplication::shared().activationPolicy(), NSApplication::ActivationPolicy::regular);
    EXPECT_TRUE(NSApplication::shared().isActive());
}

TEST_F(SupportRequestFormTest, ASentRequestCarriesEverythingAndEndsTheCaptureBeforeTheThanks) {
    startCapture();
    // The presenter takes the place of the simulated one until the end of the test, and answers
    // while createRequest is still running. That is why the sent folder and the end of the capture
    // can be checked right after the call.
    const auto presenter = std::make_shared<SendingPresenter>(capture.captureFileURL());
    const ScopedInstall<std::shared_ptr<ModalPresenter>> answers(&ModalPresenter::install, presenter);
    const SupportAttachment extra{Bytes{'l', 'o', 'g'}, "EditorLog.txt", "text/plain"};

    requests->createRequest("It crashed.", std::nullopt, {extra}, "thread-9");

    EXPECT_EQ(presenter->presented,
              (std::vector<std::string>{"Contact Quillet Support", "Thank you for contacting us!"}));
    EXPECT_EQ(presenter->captureFileAtThanks, false);
    EXPECT_EQ(presenter->informativeTextAtThanks, "Your message has been sent.");
    // Sending ends the capture as a whole: it no longer records, and it has nothing left that a
    // next request could attach.
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_FALSE(capture.hasCapture());

    const auto folders = sentRequests();
    ASSERT_EQ(folders.size(), 1u);
    const json request = readJSON(folders[0] / "request.json");
    EXPECT_EQ(request["threadIdentifier"], "thread-9");
    EXPECT_EQ(request["body"], std::string(SupportRequests::kContinuedConversationText) + "\nIt crashed.");
    EXPECT_EQ(request["subject"], "Question");
    EXPECT_TRUE(request["metadata"].contains("Time Zone"));
    std::vector<std::string> attachments;
    for (const auto& attachment : request["attachments"]) attachments.push_back(attachment["fileName"]);
    // The caller's first, then the preferences, then the capture.
    EXPECT_EQ(attachments, (std::vector<std::string>{"EditorLog.txt", SupportKeys::kPreferencesAttachment,
                                                     SupportKeys::kCaptureAttachment}));
    // The caller's file must arrive with the bytes it was given, under its own name.
    EXPECT_EQ(readFile(folders[0] / "EditorLog.txt"), Bytes({'l', 'o', 'g'}));
    EXPECT_TRUE(fs::exists(folders[0] / SupportKeys::kCaptureAttachment));
}

TEST_F(SupportRequestFormTest, WithoutAFormTheMailProgramOpensWithTheVersionsInTheSubject) {
    // With no form installed, createRequest turns to the mail program. The fixture's settings
    // still hold an address, so this is the way that opens a message and not the one that shows an
    // alert.
    const ScopedInstall<std::shared_ptr<SupportForm>> noForm(&SupportForm::install, nullptr);
    startCapture();
    const auto& info = Bundle::main().infoDictionary();
    const std::string build = *info.at("CFBundleVersion").getIf<std::string>();

    requests->createRequest("It crashed.", "Subject", {}, "thread-9");  // the arguments go unused

    const auto opened = sim.desktop().openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    // Spaces become "%20", while the slash between version and build and the parentheses stay as
    // they are, because they are allowed in a query. The body, subject and thread passed above do
    // not appear.
    EXPECT_EQ(opened[0].absoluteString(), "mailto:help@example.com?subject=Quillet%20" QUILLET_VERSION "/" + build +
                                              "%20(macOS%20Version%2015.5%20(Build%2024F74))%20support%20request");
    // No alert, and nothing of the diagnostics was gathered: the capture runs on in memory.
    EXPECT_TRUE(sim.modal().presented().empty());
    EXPECT_TRUE(capture.isCapturing());
    EXPECT_FALSE(fs::exists(capture.captureFileURL()));

    // Characters that would end the subject or change it are encoded.
    sim.desktop().clearOpenedURLs();
    // This version text holds the characters that matter in a mail URL. mailSubject gives them
    // back unchanged; in the opened URL "#" becomes "%23", "&" becomes "%26", "=" becomes "%3D"
    // and "+" becomes "%2B". Left bare, "#" would start the fragment and cut the subject off
    // there.
    sim.system().setOperatingSystemVersionString("Linux 6.1 #1 SMP & more=+");
    EXPECT_EQ(SupportRequests::mailSubject(),
              "Quillet " QUILLET_VERSION "/" + build + " (macOS Linux 6.1 #1 SMP & more=+) support request");
    requests->createRequest(std::nullopt, std::nullopt, {}, std::nullopt);
    ASSERT_EQ(sim.desktop().openedURLs().size(), 1u);
    EXPECT_TRUE(sim.desktop().openedURLs()[0].absoluteString().ends_with(
        "(macOS%20Linux%206.1%20%231%20SMP%20%26%20more%3D%2B)%20support%20request"))
        << sim.desktop().openedURLs()[0].absoluteString();
}

TEST_F(SupportRequestFormTest, WithoutAFormOrAnAddressTheAlertSaysSupportIsNotSetUp) {
    const ScopedInstall<std::shared_ptr<SupportForm>> noForm(&SupportForm::install, nullptr);
    // Default settings have an empty address, so mailFallback stops at its first check and no URL
    // is opened.
    const ScopedInstall<SupportBuildSettings> unconfigured(&SupportBuildSettings::install, SupportBuildSettings{});
    requests->createRequest(std::nullopt, std::nullopt, {}, std::nullopt);
    EXPECT_TRUE(sim.desktop().openedURLs().empty());
    const auto presented = sim.modal().presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].messageText, SupportRequests::kNotConfiguredTitle);
    EXPECT_EQ(presented[0].informativeText, SupportRequests::kNotConfiguredMessage);
    EXPECT_EQ(presented[0].buttons, std::vector<std::string>{"OK"});
}

TEST_F(SupportRequestFormTest, AMailProgramThatCannotBeOpenedIsSaidWithTheAddress) {
    const ScopedInstall<std::shared_ptr<SupportForm>> noForm(&SupportForm::install, nullptr);
    const auto log = std::make_shared<RecordingLogSink>();
    const ScopedInstall<std::shared_ptr<SystemLogSink>> logInstall(&SystemLog::install, log);
    // The URL is well formed here and the desktop refuses it, so this reaches the alert through
    // openURL and not through a failed parse.
    sim.desktop().refuseURLs(true);
    requests->createRequest(std::nullopt, std::nullopt, {}, std::nullopt);
    const auto presented = sim.modal().presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].messageText, SupportRequests::kMailNotOpenedTitle);
    EXPECT_EQ(presented[0].informativeText, "Please write to help@example.com instead.");
    // The failure is logged once, and the entry leaves out the address that the alert shows.
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(log->entries()[0].message, "SupportRequests: no mail program could be opened for the support address");
}

TEST_F(SupportRequestFormTest, StartUpInstallsTheFormOnlyForABuildWithASupportService) {
    const ScopedInstall<std::shared_ptr<SupportForm>> noForm(&SupportForm::install, nullptr);
    {
        // An address alone does not make a support service. With these settings start-up leaves
        // the form out but still installs the request service, so a link could reach the mail way.
        const ScopedInstall<SupportBuildSettings> mailOnly(&SupportBuildSettings::install,
                                                           SupportBuildSettings{"", "", "help@example.com"});
        installSupportRequests();
        EXPECT_FALSE(SupportForm::shared());
        EXPECT_EQ(SupportRequestService::installed(), SupportRequests::sharedInstance());
        uninstallSupportRequests();
    }
    // The mail-only settings ended with the block above, so the fixture's configured ones are in
    // force again and the same call now installs a form. Each install is paired with an uninstall,
    // which must leave neither the form nor the service behind.
    installSupportRequests();
    EXPECT_TRUE(SupportForm::shared());
    uninstallSupportRequests();
    EXPECT_FALSE(SupportForm::shared());
    EXPECT_FALSE(SupportRequestService::installed());
}

// A link reaches the request through the dispatcher, as it would from outside.
class SupportRequestLinkTest : public testing::SupportRequestTest {
protected:
    // The test's own object is installed, not the shared instance, so that a link ends the test's
    // capture and not the one of the process. It exists by now, since the fixture's members are
    // built before SetUp runs.
    void SetUp() override { SupportRequestService::install(requests); }
    void TearDown() override { SupportRequestService::install(nullptr); }

    // The link must parse as a URL, because the result is dereferenced unchecked. The return value
    // is the dispatcher's.
    bool open(std::string_view link) { return URLCommand::handle(*URL::string(link)); }
};

TEST_F(SupportRequestLinkTest, ContactSupportSendsTheMetadataAndBothAttachments) {
    MainAppPreferences::sharedInstance().setString(std::string("kept"), "SupportTest_text");
    startCapture();
    // The answer is queued before the link is opened, so it is ready when the form appears. Only
    // the form needs one here; the thanks are counted below as the second presentation.
    sim.modal().queueAnswer("Send");
    EXPECT_TRUE(open("quillet://contactSupport"));
    runtime.runUntilIdle();

    const auto folders = sentRequests();
    ASSERT_EQ(folders.size(), 1u);
    const json request = readJSON(folders[0] / "request.json");
    EXPECT_EQ(request["metadata"]["Memory (MB)"], 16384);
    EXPECT_EQ(request["metadata"]["CPU"], "Apple M2 Pro");
    EXPECT_EQ(readJSON(folders[0] / SupportKeys::kPreferencesAttachment)["SupportTest_text"], "kept");
    EXPECT_TRUE(fs::exists(folders[0] / SupportKeys::kCaptureAttachment));
    // The copy in the sent folder stays, while the capture's own file is gone once the message has
    // been sent.
    EXPECT_FALSE(fs::exists(capture.captureFileURL()));
    EXPECT_FALSE(capture.isCapturing());
    const auto presented = sim.modal().presented();
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[1].messageText, SupportRequests::kConfirmationTitle);
}

TEST_F(SupportRequestLinkTest, ACancelledRequestLeavesTheCaptureInPlace) {
    startCapture();
    sim.modal().queueAnswer("Cancel");
    EXPECT_TRUE(open("quillet://contactSupport"));
    runtime.runUntilIdle();
    EXPECT_TRUE(sentRequests().empty());
    // Written out to be attached, and still there for the next request.
    EXPECT_TRUE(fs::exists(capture.captureFileURL()));
    EXPECT_TRUE(capture.isCapturing());
    // Only the form was shown: a cancelled request does not reach didSendMessage, which would end
    // the capture and show the thanks.
    EXPECT_EQ(sim.modal().presented().size(), 1u);
}

}  // namespace
}  // namespace quillet
