// Renders of the onboarding's media and form pages in the onboarding window, light and dark,
// into build/renders/onboarding/, with a few pixel checks that the look follows the state.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/installed.h"
#include "models/model_download_test_support.h"
#include "models/model_preference_keys.h"
#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "onboarding/media/full_width_video_element.h"
#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/onboarding_services_test_support.h"
#include "onboarding/pages/accessibility_onboarding_controller.h"
#include "onboarding/pages/custom_prompt_onboarding_controller.h"
#include "onboarding/pages/inline_prediction_disable_controller.h"
#include "onboarding/pages/model_setup_onboarding_controller.h"
#include "onboarding/pages/newsletter_onboarding_controller.h"
#include "onboarding/pages/permission_refresh_controller.h"
#include "onboarding/pages/recommended_model_update_controller.h"
#include "onboarding/pages/screen_recording_onboarding_controller.h"
#include "onboarding/pages/single_video_onboarding_controller.h"
#include "onboarding/pages/skippable_onboarding_view_controller.h"
#include "onboarding/pages/video_list_onboarding_controller.h"
#include "onboarding/window/first_run_pages.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "onboarding/window/onboarding_window_test_support.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_page_controller.h"
#include "platform/appkit/ns_popover.h"
#include "platform/appkit/ns_progress_indicator.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_scroll_view.h"
#include "platform/appkit/ns_text_view.h"
#include "platform/concurrency/clock.h"
#include "platform/net/curl_transport.h"
#include "platform/net/loopback_server_test_support.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_render_test_support.h"
#include "platform/system/user_defaults.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/inline_prediction_setting.h"
#include "preferences/urlcommands/url_command.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// Each test puts a page into a certain state in an onboarding window of its own and calls
// render(), which writes a light and a dark image and hands both back. The images are then
// compared with each other or searched for the link's blue. The checks are loose thresholds rather
// than stored reference images, so small changes of the look do not break them.
class OnboardingPagesRenderTest : public sim::SimTest {
protected:
    OnboardingPagesRenderTest() { NSApplication::shared().activate(true); }
    // The host override is static, so it is taken back here, which also covers a test that an
    // assertion ended early.
    ~OnboardingPagesRenderTest() override { URLCommand::setWebHostForTesting(std::nullopt); }

    // Shows the page alone and without a wrapper, so it has no Skip link. A second call replaces
    // the controller; the tests that need two windows close the first one before that.
    void open(std::shared_ptr<NSViewController> page) {
        controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
        controller->setViewControllers({std::move(page)});
        controller->showWindow(nullptr);
        settle();
    }
    // The clock has to pass the transition before the queue runs, or the page would be rendered
    // while it is still moving in.
    void settle() {
        runtime.advance(fromSeconds(NSPageController::kTransitionDuration));
        runtime.runUntilIdle();
    }
    // The first-run window over the real page list of a person who finished these steps.
    void openFirstRun(const std::vector<std::string>& completed) {
        // Stored before firstRunPages() builds the list, which leaves out the steps that are
        // already completed.
        MainAppPreferences::sharedInstance().setStringArray(completed,
                                                            OnboardingPreferenceKeys::completedOnboardingSteps);
        controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
        controller->setViewControllers(firstRunPages(testing::onboardingServices()));
        controller->showWindow(nullptr);
        controller->window()->standardWindowButton(NSWindow::ButtonType::closeButton)->setHidden(true);
        settle();
    }
    // Null when the shown page is not wrapped. The controller's page list owns the wrapper, so the
    // pointer must not be used after the controller is replaced, and it has to be fetched again
    // after a page change.
    SkippableOnboardingViewController* shownWrapper() const {
        const int index = controller->pageController->selectedIndex();
        return dynamic_cast<SkippableOnboardingViewController*>(
            controller->viewControllers()[static_cast<std::size_t>(index)].get());
    }
    // A click at the middle of one of the window's views, through the desktop's mouse.
    void click(NSView& view) {
        // The helper returns the view that the click reached. Comparing it with the target catches
        // a view that is covered by another or lies outside the window.
        EXPECT_EQ(testing::clickAtMiddle(sim.desktop(), view), &view);
        runtime.runUntilIdle();
    }
    // Renders the shown wrapped page, which fills the page area, and checks that its enabled
    // Skip link shows in the window's top right corner in the link's blue in both appearances.
    void renderWithSkipLink(SkippableOnboardingViewController& wrapper, const std::string& name) {
        EXPECT_TRUE(wrapper.skipButton()->isEnabled());
        EXPECT_EQ(wrapper.view()->frame(), controller->pageController->view()->bounds()) << "the page in the page area";
        const auto renders = render(name);
        // The images are dereferenced below. The assertion leaves only this helper, so the calling
        // test goes on to its clean-up.
        ASSERT_TRUE(renders.light && renders.dark);
        // The link sits in the window's content view rather than in the page, so its frame can
        // serve directly as a rectangle of the window.
        const CGRect link = wrapper.skipButton()->frame();
        EXPECT_GT(link.minX(), 800);
        EXPECT_GT(link.maxY(), 620);
        for (const auto* image : {&*renders.light, &*renders.dark}) {
            // The thin strokes of the letters cover little of the button's rectangle, so a share
            // of 3 percent is enough to tell that the link is drawn.
            EXPECT_GT(linkBlueShare(*image, controller->window()->frame().height(), link), 0.03)
                << "the Skip link shows";
        }
    }
    // The share of pixels in the link's blue (light or dark) in a rectangle of the window, in
    // points from the window's bottom left, of a render of a window that many points high.
    static double linkBlueShare(const CGImage& image, CGFloat windowHeight, CGRect area) {
        // The scale comes from the image itself, so the same check works at any pixel density:
        // 1400 rows for a window 700 points high give 2. Rows count from the top, points from the
        // bottom, so y = 690 lands in row (700 - 690) * 2 = 20.
        const CGFloat scale = static_cast<CGFloat>(image.height()) / windowHeight;
        std::size_t blue = 0, all = 0;
        // Half-point steps touch each pixel about once at scale 2. At scale 1 a pixel is counted
        // several times, which hardly changes the share.
        for (CGFloat y = area.minY(); y < area.maxY(); y += 0.5) {
            for (CGFloat x = area.minX(); x < area.maxX(); x += 0.5) {
                const auto px = static_cast<std::size_t>(x * scale);
                const auto py = static_cast<std::size_t>((windowHeight - y) * scale);
                // The bottom edge, y = 0, maps to one row past the last. Such points are left out
                // of both counts.
                if (px >= image.width() || py >= image.height()) continue;
                const auto [r, g, b, a] = sim::pixelAt(image, px, py);
                ++all;
                // Asks for a strong blue that clearly outweighs red and green instead of one exact
                // colour, so smoothed edges and both appearances can match. (10, 100, 220) counts;
                // white and greys do not, because their parts are equal.
                blue += b >= 170 && b >= r + 90 && b >= g + 40;
            }
        }
        // An area wholly outside the image gives 0 instead of a division by zero, and so fails the
        // callers' checks.
        return all ? static_cast<double>(blue) / static_cast<double>(all) : 0;
    }
    // Both appearances, each once the page followed the switch (some looks follow on the next
    // pass of the main queue); the window alone, or the screen around it and its popover.
    sim::AppearanceRenders render(const std::string& name, const NSPopover* popover = nullptr) {
        sim::AppearanceRenders renders;
        for (const bool dark : {false, true}) {
            sim.desktop().setDarkMode(dark);
            // Some views change their look in a queued step, so the queue runs before the layout
            // and the image.
            runtime.runUntilIdle();
            NSWindow& window = *controller->window();
            window.layoutIfNeeded();
            // Every render doubles as a layout check: a constraint conflict in either appearance
            // fails the test under the render's name.
            EXPECT_EQ(window.unsatisfiedConstraintCount(), 0) << name;
            std::optional<CGImage> image;
            // A popover is a window of its own and would not appear in an image of the onboarding
            // window, so the screen around both is cut out instead. With a popover that is not on
            // screen the window alone is rendered.
            if (popover && popover->popoverWindow()) {
                image = screenAround({window.frame(), popover->popoverWindow()->frame()});
            } else {
                image = sim.desktop().windowServer().renderWindow(window);
            }
            // Expected, not asserted, since the assertion macros need a function that returns
            // nothing. A failed image leaves its half of the result empty, so callers check both
            // halves before using them.
            EXPECT_TRUE(image) << name;
            if (image) {
                // The name "newsletter" becomes "newsletter_light" and "newsletter_dark".
                EXPECT_TRUE(image->writePNG(testing::renderPath("onboarding", name + (dark ? "_dark" : "_light"))));
            }
            (dark ? renders.dark : renders.light) = std::move(image);
        }
        // Back to light, so that the steps after a render and the next render start from the same
        // appearance.
        sim.desktop().setDarkMode(false);
        runtime.runUntilIdle();
        return renders;
    }
    // The primary screen cut to the frames' union and 20 points around it.
    std::optional<CGImage> screenAround(const std::vector<CGRect>& frames) {
        // Starts from the first frame, so the list must not be empty.
        CGRect area = frames.front();
        for (const CGRect& frame : frames) area = area.unionWith(frame);
        // A negative inset grows the rectangle by 20 points on each side.
        area = area.insetBy(-20, -20);
        const auto screen = sim.desktop().windowServer().renderScreen(0);
        if (!screen) return std::nullopt;
        const CGRect full = NSScreen::screens().front().frame();
        const CGFloat scale = static_cast<CGFloat>(screen->width()) / full.width();
        // Turns points from the bottom left into pixels from the top left. On a screen 900 points
        // high at scale 2, an area whose top edge is at 700 starts in row (900 - 700) * 2 = 400.
        const CGRect pixels((area.minX() - full.minX()) * scale, (full.maxY() - area.maxY()) * scale,
                            area.width() * scale, area.height() * scale);
        // Widened to whole pixels first, so that a fractional edge does not cut off a row or
        // column.
        return screen->cropping(pixels.integral());
    }
    // The fraction of pixels in the image's row band that differ between two renders.
    static double changed(const CGImage& a, const CGImage& b) {
        // Images of different sizes cannot be compared pixel by pixel and count as wholly changed.
        if (a.width() != b.width() || a.height() != b.height()) return 1;
        std::size_t differing = 0;
        // Looks at every fourth pixel of every fourth row across the whole image, one in sixteen.
        // That is enough for a button or a line of text, but a change of a few pixels can slip
        // through.
        for (std::size_t y = 0; y < a.height(); y += 4) {
            for (std::size_t x = 0; x < a.width(); x += 4) differing += sim::pixelAt(a, x, y) != sim::pixelAt(b, x, y);
        }
        // The added ones keep the divisor above zero for tiny images and make the result slightly
        // low: 1000 by 800 pixels give 50000 samples over 251 * 201 = 50451, so a complete change
        // reads as about 0.99.
        return static_cast<double>(differing) / static_cast<double>((a.width() / 4 + 1) * (a.height() / 4 + 1));
    }

    std::shared_ptr<OnboardingWindowControllerV2> controller;
};

TEST_F(OnboardingPagesRenderTest, TheAccessibilityVideoPlaysInItsFrame) {
    const auto video = std::make_shared<FullWidthVideoElement>(OnboardingVideo::accessibilityVentura(),
                                                               CGSize{968, 768}, 484, 384, kTextElementProperties);
    open(std::make_shared<SingleVideoOnboardingController>(
        video,
        StackedElements{TextElement::title("Let Quillet read what you type", NSStackView::Gravity::top),
                        std::make_shared<const SpacerElement>(16),
                        TextElement::body("Turn on **Quillet** in the list, as the video shows.", std::nullopt)},
        SingleVideoOnboardingController::ForwardButtonEnablingCriterion::enableAfterDelay(3)));
    ASSERT_TRUE(video->currentVideoPlayerView());
    // A rate of 1 is normal playing speed; a paused player would report 0.
    EXPECT_EQ(video->currentVideoPlayerView()->player()->rate(), 1) << "started with the page";
    // Opening moved the clock only by the page transition, so the 3 second delay before the button
    // is enabled has not run out.
    EXPECT_FALSE(controller->forwardButton->isEnabled());
    const auto renders = render("video-frame");
    ASSERT_TRUE(renders.light && renders.dark);
    // The poster and the page's background both follow the appearance, so a large part of the
    // image has to differ and not just the text.
    EXPECT_GT(changed(*renders.light, *renders.dark), 0.3) << "the dark poster and page";
}

TEST_F(OnboardingPagesRenderTest, TheNewsletterPageEmptyInvalidAndSending) {
    testing::LoopbackServer server;
    server.server().set_keep_alive_max_count(1);
    // The reply is held back so that the page stays in its sending state for as long as the render
    // takes. A prompt reply would finish the page before its image.
    server.server().Post(std::string(NewsletterOnboardingController::kSubscribePath),
                         [&](const httplib::Request&, httplib::Response& response) {
                             server.holdUntilReleased();
                             response.set_content(R"({"success": true})", "application/json");
                         });
    // Declared after the server and therefore undone before the server is destroyed.
    ScopedInstall<std::shared_ptr<HTTPTransport>> curl{&HTTPTransport::install, std::make_shared<CurlTransport>()};
    // Set before the page is made, because the privacy note gets its link at that moment.
    URLCommand::setWebHostForTesting("127.0.0.1:" + std::to_string(server.port()));
    const auto page = std::make_shared<NewsletterOnboardingController>();
    open(page);
    const auto empty = render("newsletter");

    // The domain has no dot, so validation refuses the address and the popover appears instead of
    // a request.
    sim.desktop().keyboard().typeAsOneEvent("reader@example");
    runtime.runUntilIdle();
    controller->forwardButton->performClick();
    runtime.runUntilIdle();
    ASSERT_TRUE(page->errorPopover() && page->errorPopover()->isShown());
    render("newsletter-invalid", page->errorPopover().get());
    ASSERT_TRUE(page->errorField());
    // Checked after the render, which went to dark and back, so the error mark has to survive a
    // change of appearance.
    EXPECT_EQ(page->errorField(), page->emailTextField()) << "red across both appearances";

    // The caret stayed at the end of the field.
    sim.desktop().keyboard().typeAsOneEvent(".com");
    runtime.runUntilIdle();
    controller->forwardButton->performClick();
    runtime.runUntilIdle();
    EXPECT_FALSE(page->errorPopover());
    EXPECT_FALSE(page->emailTextField()->isEnabled());
    // The disabled field shows that the page is sending; the arrival shows that the request really
    // reached the server and is being held there.
    ASSERT_TRUE(runtime.runUntil([&] { return server.arrivals() == 1; }, std::chrono::seconds(10)));
    const auto sending = render("newsletter-sending");
    ASSERT_TRUE(empty.light && sending.light);
    // Any difference will do: the address and the button take up a small part of the window.
    EXPECT_GT(changed(*empty.light, *sending.light), 0) << "the typed address and the dimmed button";
    // The handler refers to the local server, so the request is let go and its success awaited
    // before the test leaves this scope.
    server.release();
    ASSERT_TRUE(runtime.runUntil([&] { return page->subscribeSucceeded(); }, std::chrono::seconds(10)));
}

TEST_F(OnboardingPagesRenderTest, TheInlinePredictionPageBeforeAndAfterTheButton) {
    // Set before makeIfNeeded() reads it, since that call can return no page at all; the assertion
    // guards the uses below.
    UserDefaults::global().setObject(PropertyList(true), InlinePredictionSetting::key);
    const auto page = InlinePredictionDisableController::makeIfNeeded();
    ASSERT_TRUE(page);
    open(page);
    EXPECT_EQ(controller->forwardButton->title(), "Skip");
    const auto before = render("inline-prediction-before");
    page->disableButton()->performClick();
    runtime.runUntilIdle();
    // Until the setting is turned off the forward button offers to skip. The new title shows that
    // the page noticed its own button's effect.
    EXPECT_NE(controller->forwardButton->title(), "Skip");
    const auto after = render("inline-prediction-after");
    ASSERT_TRUE(before.light && after.light);
    EXPECT_GT(changed(*before.light, *after.light), 0);
}

TEST_F(OnboardingPagesRenderTest, TheScreenRecordingPageWhileThePermissionIsMissing) {
    URLCommand::setWebHostForTesting("quillet.example");
    // Without this the forward button would not offer to grant the permission, which is the state
    // to be rendered.
    sim.desktop().permissions().screenRecording = false;
    open(std::make_shared<ScreenRecordingOnboardingController>());
    EXPECT_EQ(controller->forwardButton->title(), "Grant Permission");
    const auto renders = render("screen-recording");
    EXPECT_TRUE(renders.light && renders.dark);
}

TEST_F(OnboardingPagesRenderTest, ThePermissionRefreshPageAsAccessibilityArrives) {
    sim.desktop().permissions().accessibility = false;
    // Screen recording stays off for the whole test, so the button enabled below shows that
    // accessibility alone is enough to go on.
    sim.desktop().permissions().screenRecording = false;
    const auto page = std::make_shared<PermissionRefreshController>();
    open(page);
    EXPECT_FALSE(controller->forwardButton->isEnabled());
    const auto waiting = render("permission-refresh");
    sim.desktop().permissions().accessibility = true;
    // The switch is flipped behind the page's back; one simulated second gives the page time to
    // find out before the checks.
    runtime.advance(std::chrono::seconds(1));
    runtime.runUntilIdle();
    EXPECT_TRUE(controller->forwardButton->isEnabled());
    const auto granted = render("permission-refresh-accessibility-granted");
    ASSERT_TRUE(waiting.light && granted.light);
    EXPECT_GT(changed(*waiting.light, *granted.light), 0) << "the button shows its check mark";
}

TEST_F(OnboardingPagesRenderTest, TheVideoListWhileItsFirstRowActivates) {
    const auto mail = NSImage::named("onboarding_mail_icon");
    // The icon is dereferenced when the rows are built, so a picture that cannot be found has to
    // end the test here.
    ASSERT_TRUE(mail);
    OnboardingVideo video = OnboardingVideo::accessibilityVentura();
    // One row of each kind, a video, a picture and an empty one, so a single image covers all
    // three.
    const auto page = std::make_shared<VideoListOnboardingController>(
        "Three things to know", "Each one takes a few seconds.",
        std::vector<StackedMediaElementsViewController::Row>{
            {LabeledMediaRowElement::Video{video, false}, "Turn on **Quillet** under Accessibility."},
            {*mail, "Get a tip now and then, if you like."},
            {LabeledMediaRowElement::Empty{}, "Press **⇥** to take a suggestion."}});
    open(page);
    // Half way through the plates' movement and the rows' fades.
    runtime.advance(fromSeconds(VideoListOnboardingController::kFirstActivationDelay + 0.3));
    runtime.runUntilIdle();
    const auto& rows = page->allMediaRowElements();
    // A transition that is still running proves that the clock stopped inside the fade and not
    // before or after it.
    ASSERT_TRUE(rows[0]->currentlyUsedView()->layer()->runningTransition());
    // Rendering runs the queue but leaves the clock where it is, so both appearances show the same
    // half-way moment.
    const auto renders = render("video-list-activating");
    ASSERT_TRUE(renders.light);
    // The presentation values are the ones on screen during an animation, while the layer's own
    // opacity would already be the final one. Strictly between 0 and 1 means that the fade is
    // under way.
    EXPECT_GT(page->highlighterBackgroundLayer()->presentation().opacity, 0);
    EXPECT_LT(page->highlighterBackgroundLayer()->presentation().opacity, 1);
}

TEST_F(OnboardingPagesRenderTest, TheAccessibilityPageWaitingAndGranted) {
    URLCommand::setWebHostForTesting("quillet.example");
    sim.desktop().permissions().accessibility = false;
    open(std::make_shared<AccessibilityOnboardingController>());
    EXPECT_EQ(controller->forwardButton->title(), "Authorize");
    const auto waiting = render("accessibility-waiting");
    // The first window is closed and its queued work run before open() replaces the controller, so
    // only one onboarding window is up for the second render.
    controller->close();
    runtime.runUntilIdle();

    sim.desktop().permissions().accessibility = true;
    // A new page, made while the permission is already granted, rather than the first page
    // updated.
    open(std::make_shared<AccessibilityOnboardingController>());
    EXPECT_NE(controller->forwardButton->title(), "Authorize");
    const auto granted = render("accessibility-granted");
    ASSERT_TRUE(waiting.light && granted.light);
    EXPECT_GT(changed(*waiting.light, *granted.light), 0) << "the button's title";
}

TEST_F(OnboardingPagesRenderTest, TheCustomInstructionsPageWithItsSample) {
    URLCommand::setWebHostForTesting("quillet.example");
    const auto page = std::make_shared<CustomPromptOnboardingController>();
    // Asserted before the page opens: if the setting were off, the render would lack a row and
    // still look plausible.
    ASSERT_TRUE(page->inlinePredictionEnabledAtPresentation()) << "both rows show";
    open(page);
    // Puts the caret into the prompt, so the page is drawn as it looks while someone edits it.
    controller->window()->makeFirstResponder(page->promptTextView().get());
    runtime.runUntilIdle();
    // Guards against a layout that squeezes the text area to almost nothing, which satisfied
    // constraints alone would not reveal.
    EXPECT_GT(page->scrollView()->frame().height(), 100);
    const auto renders = render("custom-instructions");
    EXPECT_TRUE(renders.light && renders.dark);
}

// The model page before its download and half way through it: the server sends half of the
// file, then holds the rest back.
TEST_F(OnboardingPagesRenderTest, TheModelSetupPageBeforeAndDuringItsDownload) {
    testing::LoopbackServer server;
    testing::TempDir folder;
    ModelRepository& repository = ModelRepository::shared();
    // The repository is shared by the whole process, so it is pointed at an empty folder here and
    // set back at the end of the test.
    repository.setModelsDirectoryPath(folder.path());
    repository.forgetAvailableModels();
    sim.system().setChipName("Apple M1");
    // Shifting by 30 turns the number into GiB: 8 of memory here and 100 of free disk below. Fixed
    // values keep the page's advice independent of the machine that runs the test.
    sim.system().setPhysicalMemory(8ull << 30);
    sim.system().setVolumeAvailableCapacity(100ull << 30);
    MainAppPreferences::sharedInstance().setValue(server.url("/"), ModelPreferenceKeys::modelHostingBaseURL);
    ScopedInstall<std::shared_ptr<HTTPTransport>> curl{&HTTPTransport::install, std::make_shared<CurlTransport>()};
    // The maker returns null, so no completion manager is made for the downloaded test file.
    ScopedInstall<ModelRepository::CompletionManagerMaker> noManager{
        &ModelRepository::installCompletionManagerMaker,
        [](const ModelSpec&, std::int64_t) -> MadeCompletionManager { return nullptr; }};
    const ModelSpec& model = ModelSpec::recommendationCandidates().back().model;
    // Shared with the handler and its content provider, which still read the bytes after the calls
    // that set them up have returned.
    const auto body = std::make_shared<std::string>(testing::makeGGUF(folder.path() / "scratch", 65536));
    server.server().Get("/" + model.host.path + "/resolve/main/" + model.identifierFileName(),
                        [&server, body](const httplib::Request&, httplib::Response& response) {
                            // The server calls the provider again with a higher offset until the
                            // whole length is written. For a body of 65536 bytes the first call
                            // sends bytes 0 to 32767; the second starts at 32768, waits for the
                            // release and then sends the rest.
                            response.set_content_provider(
                                body->size(), "application/octet-stream",
                                [&server, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset >= body->size() / 2) server.holdUntilReleased();
                                    const std::size_t end = offset < body->size() / 2 ? body->size() / 2 : body->size();
                                    return sink.write(body->data() + offset, end - offset);
                                });
                        });
    const auto page = std::make_shared<ModelSetupOnboardingController>(testing::onboardingServices());
    open(page);
    // Forward stays disabled until a download has been started; further down it is enabled while
    // the download is still running.
    EXPECT_FALSE(controller->forwardButton->isEnabled());
    const auto before = render("model-setup");
    // The Gemma terms notice (the smallest candidate is a gemma3 model) at the page's bottom,
    // under the button, with its link in the link's blue in both appearances.
    const auto bottom = page->stackView()->views(NSStackView::Gravity::bottom);
    // Exactly one view is expected at the bottom, and it is dereferenced in the next line.
    ASSERT_EQ(bottom.size(), 1u);
    // Converting to a null view gives window coordinates, which linkBlueShare() expects.
    const CGRect notice = bottom.front()->convertTo(bottom.front()->bounds(), nullptr);
    // Coordinates grow upwards, so a smaller y means that the notice lies below the button.
    EXPECT_LT(notice.maxY(), page->downloadButton()->convertTo(page->downloadButton()->bounds(), nullptr).minY());
    ASSERT_TRUE(before.light && before.dark);
    for (const auto* image : {&*before.light, &*before.dark}) {
        // Lower than the limit for the Skip link, because here the link is only a part of the
        // notice's text.
        EXPECT_GT(linkBlueShare(*image, controller->window()->frame().height(), notice), 0.01) << "the link's blue";
    }
    page->downloadButton()->performClick();
    // Half of the file is on offer, so the bar can pass 0.3 but cannot finish before the release.
    ASSERT_TRUE(
        runtime.runUntil([&] { return page->progressIndicator()->doubleValue() > 0.3; }, std::chrono::seconds(10)));
    runtime.runUntilIdle();
    EXPECT_TRUE(controller->forwardButton->isEnabled());
    const auto during = render("model-downloading");
    ASSERT_TRUE(before.light && during.light);
    EXPECT_GT(changed(*before.light, *during.light), 0) << "the bar in place of the button";
    // The rest of the file is let through and the download given time to end before the folder and
    // the server go out of scope.
    server.release();
    runtime.runUntil([&] { return repository.downloadTask == nullptr; }, std::chrono::seconds(20));
    runtime.runUntilIdle();
    controller->close();
    runtime.runUntilIdle();
    // Puts the shared repository back: no folder override, no remembered model list and no error
    // message for later tests to find.
    repository.setModelsDirectoryPath(std::nullopt);
    repository.forgetAvailableModels();
    repository.lastDownloadErrorMessage.reset();
}

// The wrapped accessibility page of the first-run list once its Skip link showed, 15 s on.
TEST_F(OnboardingPagesRenderTest, TheAccessibilityPageWithItsSkipLink) {
    URLCommand::setWebHostForTesting("quillet.example");
    sim.desktop().permissions().accessibility = false;
    sim.desktop().permissions().screenRecording = false;
    // With these two steps done and both permissions off, the accessibility page is the first one
    // left and opens at once.
    openFirstRun({"AutocompleteOnboardingController", "ModelSetupOnboardingController"});
    SkippableOnboardingViewController* wrapper = shownWrapper();
    ASSERT_TRUE(wrapper && wrapper->skipButton());
    // Opening took only the transition's time, so the wait for the link has not run out.
    EXPECT_TRUE(wrapper->skipButton()->isHidden()) << "not in the first 15 s";
    runtime.advance(fromSeconds(15));
    // The link fades in, so the clock moves a little further before it is judged and rendered.
    settle();
    ASSERT_FALSE(wrapper->skipButton()->isHidden());
    renderWithSkipLink(*wrapper, "accessibility-skippable");
    controller->close();
    runtime.runUntilIdle();
}

// The wrapped newsletter page, reached with the Skip link of the screen-recording page before it.
TEST_F(OnboardingPagesRenderTest, TheNewsletterPageWithItsSkipLink) {
    URLCommand::setWebHostForTesting("quillet.example");
    // With accessibility granted its page drops out of the list, which leaves the three named
    // below and puts screen recording first.
    sim.desktop().permissions().accessibility = true;
    sim.desktop().permissions().screenRecording = false;
    openFirstRun({"AutocompleteOnboardingController", "ModelSetupOnboardingController"});
    ASSERT_EQ(controller->viewControllers().size(), 3u) << "screen recording, newsletter, instructions";
    // A mouse click instead of performClick(), so the link also has to be visible and within
    // reach.
    click(*shownWrapper()->skipButton());
    settle();
    settle();  // the new page's link fades in once the change ended
    // Fetched anew, because the wrapper clicked above belongs to the page that was just left.
    SkippableOnboardingViewController* wrapper = shownWrapper();
    ASSERT_TRUE(wrapper && dynamic_cast<NewsletterOnboardingController*>(wrapper->wrappedViewController().get()));
    // renderWithSkipLink() treats the link's frame as a rectangle of the window, which holds only
    // while the content view is its parent.
    ASSERT_EQ(wrapper->skipButton()->superview(), controller->window()->contentView().get());
    // This is the second page of the list, so there is one to go back to.
    EXPECT_FALSE(controller->backButton->isHidden());
    renderWithSkipLink(*wrapper, "newsletter-skippable");
    controller->close();
    runtime.runUntilIdle();
}

// The update page on a Mac whose memory earns the recommended model a warning line.
TEST_F(OnboardingPagesRenderTest, TheRecommendedModelPageWithAMemoryWarning) {
    testing::TempDir folder;
    ModelRepository& repository = ModelRepository::shared();
    repository.setModelsDirectoryPath(folder.path());
    repository.forgetAvailableModels();
    sim.system().setChipName("Apple M1");
    // 4 GiB, half of what the model setup test uses, so that the recommended model comes with a
    // warning.
    sim.system().setPhysicalMemory(4ull << 30);
    sim.system().setVolumeAvailableCapacity(100ull << 30);
    // Stored before the page is made, since makeIfNeeded() may return no page. The index needs at
    // least four candidates in the list.
    ModelRepository::setStoredSelectedModel(ModelSpec::recommendationCandidates()[3].model.key());
    const auto page = RecommendedModelUpdateController::makeIfNeeded(testing::onboardingServices());
    ASSERT_TRUE(page);
    open(page);
    // The render alone would not tell whether the warning is there, so the line is checked first.
    EXPECT_FALSE(page->validationWarningTextField()->isHidden());
    const auto renders = render("model-update");
    EXPECT_TRUE(renders.light && renders.dark);
    controller->close();
    runtime.runUntilIdle();
    // The temporary folder is deleted when the test ends, so the shared repository must stop
    // pointing at it.
    repository.setModelsDirectoryPath(std::nullopt);
    repository.forgetAvailableModels();
}

}  // namespace
}  // namespace quillet
