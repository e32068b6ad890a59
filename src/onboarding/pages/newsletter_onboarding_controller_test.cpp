/*
 * Runs the newsletter page against a real HTTP server on the loopback address, with a simulated
 * desktop supplying the keyboard, the alerts and the clock. Most tests follow one path: set the
 * web host, open the window, type, press forward, wait for the reply, then check the window's page
 * index, the alert, the logged event and the request the server received. The host has to be set
 * and the reply registered before the request goes out. Two tests build the page without the
 * onboarding window and call its methods directly, and one inspects only its elements.
 */
#include "onboarding/pages/newsletter_onboarding_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "analytics/analytics_test_support.h"
#include "foundation/installed.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "onboarding/onboarding_services_test_support.h"
#include "onboarding/pages/skippable_onboarding_view_controller.h"
#include "onboarding/window/onboarding_test_pages.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_page_controller.h"
#include "platform/concurrency/clock.h"
#include "platform/net/curl_transport.h"
#include "platform/net/loopback_server_test_support.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/url_command.h"

namespace quillet {
namespace {

using testing::LoopbackServer;
using testing::RecordedAnalytics;
using testing::RecordingPage;

// The sign-up's SignUp event attributes.
AnalyticsAttributes signUp(bool skipping, bool attempted, bool succeeded) {
    // Compared as a whole with what the page logged, so an attribute that is absent, extra or
    // spelled differently fails the test.
    return {{"isSkipping", skipping}, {"subscribeAttempted", attempted}, {"subscribeSucceeded", succeeded}};
}

// The newsletter page (wrapped as the first-run list wraps it) before a recording page, in the
// onboarding window; the web host is a server of the test's own on the loopback address.
class NewsletterTest : public sim::SimTest {
protected:
    NewsletterTest() {
        NSApplication::shared().activate(true);
        // One request per connection: a kept connection would hold the server's end for seconds.
        server.server().set_keep_alive_max_count(1);
    }
    // The real transport: the server is a real one.
    ScopedInstall<std::shared_ptr<HTTPTransport>> curl{&HTTPTransport::install, std::make_shared<CurlTransport>()};
    // The host override is static and would carry over into the next test. This body runs before
    // the members are destroyed, so the override goes while the server still exists.
    ~NewsletterTest() override { URLCommand::setWebHostForTesting(std::nullopt); }

    void useServer() {
        ASSERT_TRUE(server.isBound());
        URLCommand::setWebHostForTesting("127.0.0.1:" + std::to_string(server.port()));
    }
    // The handler runs on the server's side after this method has returned, so it holds its own
    // copies of the status and the body. The content type stays JSON whatever the body is.
    void reply(int status, std::string body) {
        server.server().Post(std::string(NewsletterOnboardingController::kSubscribePath),
                             [status, body](const httplib::Request&, httplib::Response& response) {
                                 response.status = status;
                                 response.set_content(body, "application/json");
                             });
    }
    // Call it after the web host is set, because the page builds its privacy note when it is made.
    // The recording page behind it gives forward and Skip somewhere to go, so index 1 means that
    // the window moved on.
    void open() {
        page = std::make_shared<NewsletterOnboardingController>();
        wrapper = std::make_shared<SkippableOnboardingViewController>(page, 0);
        next = std::make_shared<RecordingPage>("next", log);
        controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
        controller->setViewControllers({wrapper, next});
        controller->showWindow(nullptr);
        settle();
    }
    // Moves the simulated clock past the page change first and then runs what became due. In the
    // other order the end of the transition would still be waiting.
    void settle() {
        runtime.advance(fromSeconds(NSPageController::kTransitionDuration));
        runtime.runUntilIdle();
    }
    // Types into the field, which the page focused, as a person would.
    void typeAddress(std::string_view text) {
        // The keys go to whatever has the focus, so this also depends on the page having focused
        // its field. The text arrives as a single edit.
        sim.desktop().keyboard().typeAsOneEvent(text);
        runtime.runUntilIdle();
    }
    // Runs what is queued on the main thread but does not wait for the server. A test can look at
    // the sending state after this and call awaitReply() for the outcome.
    void pressForward() {
        controller->forwardButton->performClick();
        runtime.runUntilIdle();
    }
    // Until the reply was handled: the field is enabled again or the window moved on.
    void awaitReply() {
        // A failure enables the field again and a success shows page 1, so either one ends the
        // wait. Call it only while the field is disabled; with an enabled field the condition
        // holds at once and nothing is awaited.
        EXPECT_TRUE(runtime.runUntil([&] { return page->emailTextField()->isEnabled() || index() == 1; },
                                     std::chrono::seconds(10)));
        runtime.runUntilIdle();
        settle();
    }
    int index() const { return controller->pageController->selectedIndex(); }
    std::optional<AnalyticsAttributes> lastSignUp() {
        // Each match replaces the one before, so the latest sign-up event is returned, or none
        // when the page logged nothing.
        std::optional<AnalyticsAttributes> found;
        for (const auto& event : analytics.recorder().events()) {
            if (event.name == "NewsletterOnboardingController.SignUp") found = event.attributes;
        }
        return found;
    }

    RecordedAnalytics analytics;
    // Declared before the page and the window: members are destroyed in reverse order, so the
    // fixture lets go of those two before the server stops.
    LoopbackServer server;
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<NewsletterOnboardingController> page;
    std::shared_ptr<SkippableOnboardingViewController> wrapper;
    std::shared_ptr<RecordingPage> next;
    std::shared_ptr<OnboardingWindowControllerV2> controller;
};

TEST_F(NewsletterTest, AConfirmedSignUpPostsTheTrimmedAddressAndMovesOnEvenWithAnErrorStatus) {
    useServer();
    // Status 500 with a body that confirms: the page goes by the body's success value, not by the
    // HTTP status.
    reply(500, R"({"success": true})");
    open();
    EXPECT_EQ(controller->forwardButton->title(), "Send Me Tips");
    EXPECT_EQ(controller->window()->firstResponder(), page->emailTextField().get()) << "focused when shown";
    typeAddress("  me+tips@example.co.uk  ");
    // The property keeps the spaces as typed; trimming happens on the way to the request, as the
    // posted body shows.
    EXPECT_EQ(page->emailAddress(), "  me+tips@example.co.uk  ") << "kept at every edit";
    pressForward();
    EXPECT_FALSE(page->emailTextField()->isEnabled()) << "sending";
    EXPECT_FALSE(controller->forwardButton->isEnabled());
    awaitReply();

    EXPECT_EQ(index(), 1);
    const auto received = server.received();
    // Asserted rather than expected, because the next lines index the first request.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, "email=me%2Btips@example.co.uk&source=app-onboarding&list=download");
    EXPECT_EQ(received[0].headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
    EXPECT_TRUE(sim.modal().presented().empty());
    EXPECT_EQ(lastSignUp(), signUp(false, true, true));
    // The step is stored under the newsletter page's own type name although the window shows it
    // inside a wrapper.
    EXPECT_TRUE(completedOnboardingSteps(MainAppPreferences::sharedInstance()).count("NewsletterOnboardingController"));
}

// One page goes through all the cases in turn. That works because each failure leaves it on
// screen, ready for the next press.
TEST_F(NewsletterTest, EveryFailingReplyShowsItsReasonAndKeepsTheFormAndTheAddress) {
    const std::string fallback = "The newsletter service returned an unexpected response.";
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string reason;
    };
    // Only the first case has a usable error string, and its markup must appear literally. In the
    // fourth, "yes" is a string rather than true and 42 is not a string, so the fallback applies.
    // In the last, the padding alone is 65 * 1024 = 66560 bytes, above the limit of 65536, so even
    // a confirming object is refused.
    const std::vector<Case> cases = {
        {"an error string, as plain text", 200, R"j({"success": false, "error": "<b>Already</b> [signed](up)"})j",
         "<b>Already</b> [signed](up)"},
        {"not JSON", 200, "<html>Bad gateway</html>", fallback},
        {"not an object", 200, R"(["success", true])", fallback},
        {"no success and no error string", 200, R"({"success": "yes", "error": 42})", fallback},
        {"over 64 KiB", 200, R"({"success": true, "padding": ")" + std::string(65 * 1024, 'x') + R"("})", fallback},
    };
    useServer();
    std::size_t replyIndex = 0;
    // One handler serves every case by reading replyIndex when a request arrives. The index
    // changes only after awaitReply() has returned, so a request is answered with the case that
    // sent it.
    server.server().Post(std::string(NewsletterOnboardingController::kSubscribePath),
                         [&](const httplib::Request&, httplib::Response& response) {
                             response.status = cases[replyIndex].status;
                             response.set_content(cases[replyIndex].body, "application/json");
                         });
    open();
    typeAddress("reader@example.com");
    for (replyIndex = 0; replyIndex < cases.size(); ++replyIndex) {
        const Case& c = cases[replyIndex];
        SCOPED_TRACE(c.name);
        // Clears the previous case's alert so that exactly one can be expected for this press.
        sim.modal().clearPresented();
        pressForward();
        awaitReply();
        EXPECT_EQ(index(), 0) << "the page stays";
        const auto shown = sim.modal().presented();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].messageText, "Could not sign you up:\n" + c.reason);
        EXPECT_TRUE(page->emailTextField()->isEnabled());
        EXPECT_TRUE(controller->forwardButton->isEnabled());
        EXPECT_EQ(page->emailTextField()->stringValue(), "reader@example.com");
        EXPECT_EQ(lastSignUp(), signUp(false, true, false));
    }
    // The address was typed once before the loop, so every press sent the kept text again.
    EXPECT_EQ(server.received().size(), cases.size()) << "each later press sent again";
}

TEST_F(NewsletterTest, ARefusedConnectionShowsTheSystemsDescriptionAndANewPressValidatesAgain) {
    // Nothing listens on this port, so the connection fails before any HTTP reply exists and the
    // transport's error supplies the reason.
    URLCommand::setWebHostForTesting("127.0.0.1:" + std::to_string(LoopbackServer::closedPort()));
    open();
    typeAddress("reader@example.com");
    pressForward();
    awaitReply();
    const auto shown = sim.modal().presented();
    ASSERT_EQ(shown.size(), 1u);
    // The wording after the first line comes from the system, so the test pins the heading, that
    // some text follows it, and that the typed address is not repeated.
    EXPECT_EQ(shown[0].messageText.rfind("Could not sign you up:\n", 0), 0u);
    EXPECT_GT(shown[0].messageText.size(), std::string("Could not sign you up:\n").size());
    EXPECT_EQ(shown[0].messageText.find("reader@"), std::string::npos);

    // Clicked into again and edited into something invalid: the next press validates and sends
    // nothing.
    EXPECT_TRUE(page->emailTextField()->isEnabled());
    // The field was disabled during the request, so it is made first responder again before
    // typing.
    ASSERT_TRUE(controller->window()->makeFirstResponder(page->emailTextField().get()));
    typeAddress("reader@example");
    pressForward();
    ASSERT_TRUE(page->errorPopover());
    EXPECT_TRUE(page->errorPopover()->isShown());
    // Still the alert of the first press: an invalid address is reported in the popover at the
    // field, not in a second alert.
    EXPECT_EQ(sim.modal().presented().size(), 1u);
    EXPECT_EQ(index(), 0);
}

TEST_F(NewsletterTest, WithoutAWebHostNothingIsSentAndSkipStaysAvailable) {
    URLCommand::setWebHostForTesting(std::string());
    open();
    typeAddress("reader@example.com");
    pressForward();
    // No awaitReply() here: without a request there is no reply, and the alert is up once the main
    // queue has run.
    const auto shown = sim.modal().presented();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, "Could not sign you up:\nThe newsletter service is not configured in this build.");
    EXPECT_EQ(server.arrivals(), 0);
    EXPECT_EQ(index(), 0);
    ASSERT_TRUE(wrapper->skipButton());
    EXPECT_FALSE(wrapper->skipButton()->isHidden());

    // The failed press logged an event too. Clearing it makes sure that the one read below comes
    // from Skip.
    analytics.recorder().clear();
    wrapper->skipButton()->performClick();
    runtime.runUntilIdle();
    settle();
    EXPECT_EQ(index(), 1);
    // The attempt counts although nothing was sent, so a later skip still reports
    // subscribeAttempted as true.
    EXPECT_EQ(lastSignUp(), signUp(true, true, false));
    EXPECT_TRUE(completedOnboardingSteps(MainAppPreferences::sharedInstance()).count("NewsletterOnboardingController"));
    EXPECT_EQ(sim.modal().presented().size(), 1u) << "skipping never validates";
}

TEST_F(NewsletterTest, SkippingAtOnceSendsNothingAndRecordsTheStep) {
    useServer();
    open();
    wrapper->skipButton()->performClick();
    runtime.runUntilIdle();
    settle();
    EXPECT_EQ(index(), 1);
    EXPECT_EQ(server.arrivals(), 0);
    // Forward was not pressed, so no attempt is reported, and the empty field brought up no
    // validation popover.
    EXPECT_EQ(lastSignUp(), signUp(true, false, false));
    EXPECT_FALSE(page->errorPopover());
}

TEST_F(NewsletterTest, ASlowReplyAfterThePageWentCompletesWithFalse) {
    useServer();
    server.server().Post(std::string(NewsletterOnboardingController::kSubscribePath),
                         [&](const httplib::Request&, httplib::Response& response) {
                             server.holdUntilReleased();
                             response.set_content(R"({"success": true})", "application/json");
                         });
    auto alone = std::make_shared<NewsletterOnboardingController>();
    alone->setEmailAddress("reader@example.com");
    std::optional<bool> moved;
    // Calls complete() directly, without a window or the validation in front of it; the address
    // comes from setEmailAddress().
    alone->complete(false, [&](bool go) { moved = go; });
    ASSERT_TRUE(runtime.runUntil([&] { return server.arrivals() == 1; }, std::chrono::seconds(10)));
    // Drops the page while the server holds the reply. The arrival awaited above proves that the
    // request was under way by then.
    alone.reset();
    server.release();
    ASSERT_TRUE(runtime.runUntil([&] { return moved.has_value(); }, std::chrono::seconds(10)));
    // The reply confirms the sign-up, yet the completion must still run and must report false,
    // because the page that would move on is gone.
    EXPECT_FALSE(*moved);
}

// The caret goes into the field once the view appeared, was laid out with its views and was
// brought in, whichever comes last; leaving resets the three.
TEST_F(NewsletterTest, TheFieldIsFocusedAfterTheThreeSetUpEventsInEveryOrder) {
    // The page sits straight in a plain window, so the test can send the three events itself, in
    // an order of its choosing.
    NSWindow window(CGRect(100, 100, 880, 580), NSWindow::titled);
    auto alone = std::make_shared<NewsletterOnboardingController>();
    alone->view()->setFrame(CGRect(0, 0, 880, 580));
    window.setContentView(alone->view());
    window.makeKeyAndOrderFront(nullptr);
    window.layoutIfNeeded();
    runtime.runUntilIdle();
    // Putting the page on screen may already have set some of the three flags and the focus. Both
    // are cleared so that the first order starts from nothing.
    alone->willResignCurrent();
    window.makeFirstResponder(nullptr);
    // The sorted start lets next_permutation go through all six orders before it returns false.
    std::array<int, 3> order{0, 1, 2};
    do {
        for (std::size_t step = 0; step < order.size(); ++step) {
            // Checked ahead of each step, so after none, one and two of the events the field must
            // still be without the focus.
            EXPECT_NE(window.firstResponder(), alone->emailTextField().get());
            switch (order[step]) {
                case 0:
                    alone->viewDidAppear();
                    break;
                case 1:
                    alone->viewDidLayout();
                    break;
                default:
                    alone->didBecomeCurrent();
                    break;
            }
            // The focus is queued rather than set inside the callback, so the queue has to run
            // before the next check.
            runtime.runUntilIdle();
        }
        // The message spells the order: 201 means became current, then appeared, then laid out.
        EXPECT_EQ(window.firstResponder(), alone->emailTextField().get()) << order[0] << order[1] << order[2];
        alone->willResignCurrent();
        EXPECT_EQ(alone->setupCallbackSequence(), NewsletterOnboardingController::SetupCallbackSequence{});
        window.makeFirstResponder(nullptr);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(NewsletterTest, ThePrivacyNoteLinksWithAWebHostAndIsPlainTextWithout) {
    for (const bool withHost : {true, false}) {
        URLCommand::setWebHostForTesting(withHost ? std::string("quillet.example") : std::string());
        // Made anew for each host, because the link is decided when the page builds its elements.
        const NewsletterOnboardingController made;
        const auto* note = dynamic_cast<const TextElement*>(made.elements().back().get());
        ASSERT_TRUE(note);
        const NSAttributedString& text = note->attributedText;
        EXPECT_EQ(
            text.string(),
            "We’ll only use your email to send you the occasional tip — no spam, unsubscribe anytime. Learn more.");
        // Attribute positions count UTF-16 units. "Learn" starts at unit 89, but at byte 93 in
        // UTF-8, where the curly apostrophe and the dash take three bytes each.
        const auto at = static_cast<std::int64_t>(text.utf16().find(u"Learn"));
        const auto* link = text.attribute(NSAttributedString::NSLinkAttributeName, at);
        if (withHost) {
            ASSERT_TRUE(link);
            // Only the start up to the question mark is pinned; the query behind it may vary.
            EXPECT_EQ(std::get<std::string>(*link).rfind("https://quillet.example/help/privacy?", 0), 0u);
        } else {
            EXPECT_FALSE(link);
        }
    }
}

}  // namespace
}  // namespace quillet
