// The first run as a new person goes through it, on the simulated desktop over the manual
// runtime: the Tab demonstration, the two permissions withdrawn and granted while their pages
// show, the model downloaded from a loopback server standing in for the hosting service, the
// newsletter skipped and the instructions kept. Then the launches after it: none shows the
// onboarding again, and a newer build shows its What's New page once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/application.h"
#include "foundation/installed.h"
#include "history/history_settings.h"
#include "models/model_preference_keys.h"
#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/pages/accessibility_onboarding_controller.h"
#include "onboarding/pages/custom_prompt_onboarding_controller.h"
#include "onboarding/pages/model_setup_onboarding_controller.h"
#include "onboarding/pages/newsletter_onboarding_controller.h"
#include "onboarding/pages/screen_recording_onboarding_controller.h"
#include "onboarding/pages/skippable_onboarding_view_controller.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "onboarding/window/onboarding_window_test_support.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_page_controller.h"
#include "platform/appkit/ns_progress_indicator.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/events/key_codes.h"
#include "platform/net/curl_transport.h"
#include "platform/net/loopback_server_test_support.h"
#include "platform/net/url.h"
#include "platform/sim/sim_platform.h"
#include "platform/system/bundle.h"
#include "platform/system/user_defaults.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/inline_prediction_setting.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/user_prompt.h"
#include "settings/settings_window_manager.h"
#include "settings/setupactions/setup_actions.h"
#include "support/test_env.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the application in one process, a launch at a time, each over a new manual runtime and a
// new simulated platform. What a test carries between launches is the home folder, the loopback
// server and a copy of two defaults domains. launch() prepares that state, runs the optional
// set-up step, builds the Application and then hands control to the test's script. Scripts press
// keys, click views or change a permission, then move the manual clock and read the page the
// window shows. buildInfo() supplies the bundle versions of a newer build: "70" becomes build 70
// and version 2.70.
std::shared_ptr<const PropertyList::Dictionary> buildInfo(const std::string& build) {
    PropertyList::Dictionary dictionary;
    dictionary.emplace("CFBundleVersion", PropertyList(build));
    dictionary.emplace("CFBundleShortVersionString", PropertyList("2." + build));
    return std::make_shared<const PropertyList::Dictionary>(std::move(dictionary));
}

// GoogleTest builds a new fixture object for each test, so the home, the server and the kept
// defaults are shared by the launches of one test and never leak into another.
class FirstRunScenario : public ::testing::Test {
protected:
    FirstRunScenario() {
        // The named colours and images of the pages, as the build copies them beside the program.
        Bundle::setResourcePathForTesting(testing::buildFixturesDir().parent_path() / "resources");
    }
    // The resource path is set through a static call and outlives the fixture object, so it is
    // cleared here for the tests that follow in the same process.
    ~FirstRunScenario() override { Bundle::setResourcePathForTesting(std::nullopt); }

    // One launch over the kept home, the script run between start-up and shutdown.
    void launch(const std::function<void(sim::SimPlatform&, ManualRuntime&, AppDelegate&)>& script,
                const std::function<void(sim::SimPlatform&)>& before = {}) {
        // Locals are destroyed in reverse order: the Application first, then the installed
        // transport, the platform, and last this runtime, which the Application was given by
        // reference. Keep the declarations in this order.
        ManualRuntime runtime;
        // The home is the fixture's one temporary folder, so a model file downloaded in one launch
        // is still on disk in the next, although the platform itself is new.
        sim::SimPlatform sim(sim::SimPlatform::Options{.home = home.path()});
        // The simulated platform empties the process's defaults domains, which keep their
        // first file: the home's defaults are carried from one launch to the next here.
        auto& defaults = UserDefaults::standard();
        // Both copies are empty in a test's first launch, which therefore starts from the emptied
        // domains. The restore has to follow the platform's construction, which would otherwise
        // wipe the restored values.
        if (kept.standard) defaults.setPersistentDomain(*kept.standard, defaults.domainName());
        if (kept.global) defaults.setPersistentDomain(*kept.global, NSGlobalDomain);
        testing::useModelThreads(1);
        // An M1 with 8 GiB and room on disk: the smallest candidate is recommended.
        sim.system().setChipName("Apple M1");
        // The shift turns GiB into bytes: 8 << 30 is 8,589,934,592. The ull suffix is needed
        // because that value does not fit a 32-bit int.
        sim.system().setPhysicalMemory(8ull << 30);
        sim.system().setVolumeAvailableCapacity(100ull << 30);
        // Written after the restore and before the Application exists, so a value carried over
        // from an earlier launch cannot replace it and start-up already finds the loopback
        // address.
        MainAppPreferences::sharedInstance().setValue(server.url("/"), ModelPreferenceKeys::modelHostingBaseURL);
        // The set-up step comes after the restore, so what it writes wins over the carried
        // defaults, and before the Application, so start-up sees it. An empty function tests false
        // and is skipped.
        if (before) before(sim);
        // The loopback server is the network here.
        const ScopedInstall<std::shared_ptr<HTTPTransport>> curl{&HTTPTransport::install,
                                                                 std::make_shared<CurlTransport>()};
        Application application(runtime);
        application.runScript([&] {
            const auto delegate = application.delegate();
            // EXPECT and not ASSERT, because a failed ASSERT expands to a plain return, which does
            // not compile in a lambda that returns an int. The if below guards the dereference
            // instead.
            EXPECT_TRUE(delegate);
            // A failed ASSERT inside the script returns from the script alone. The settings window
            // is still closed, the defaults are still copied out, and the test body goes on after
            // launch().
            if (delegate) script(sim, runtime, *delegate);
            SettingsWindowManager::shared().close();
            return 0;
        });
        // Copied while the Application and the platform are still alive, so the script's writes
        // are included. Anything written by their destructors comes too late to be carried over.
        kept.standard = defaults.persistentDomainForName(defaults.domainName());
        kept.global = defaults.persistentDomainForName(NSGlobalDomain);
    }
    static void settle(ManualRuntime& runtime) {
        // Waits 0.7 s longer than a page change takes, so the change and short work started by it
        // are over before the next check. It moves the clock, so do not put it between two actions
        // meant to fall within the same page change.
        runtime.advance(fromSeconds(NSPageController::kTransitionDuration + 0.7));
        runtime.runUntilIdle();
    }
    static std::shared_ptr<NSViewController> shownPage(OnboardingWindowControllerV2& window) {
        const int index = window.pageController->selectedIndex();
        const auto& pages = window.viewControllers();
        // With six pages, 0 to 5 are valid, and -1 or 6 gives null. The negative test must come
        // before the cast to size_t, which would turn -1 into a huge index.
        if (index < 0 || index >= static_cast<int>(pages.size())) return nullptr;
        return pages[static_cast<std::size_t>(index)];
    }
    // Gives null when no page is shown or the page is of another type, since both casts accept
    // null. The pointer does not own the page: it stays good as long as the window keeps the page,
    // so scripts hold the window in a shared_ptr.
    template <class Page>
    static Page* shownAs(OnboardingWindowControllerV2& window) {
        auto page = shownPage(window);
        // A skippable page is listed as its wrapper, so the cast to the real page type would fail
        // without this step. For the Skip link, which belongs to the wrapper, use shownPage()
        // instead.
        if (const auto skippable = std::dynamic_pointer_cast<SkippableOnboardingViewController>(page)) {
            page = skippable->wrappedViewController();
        }
        return dynamic_cast<Page*>(page.get());
    }

    // A click at the middle of one of the window's views, through the desktop's mouse.
    static void click(sim::SimPlatform& sim, ManualRuntime& runtime, NSView& view) {
        // Compares the view the click reached with the one aimed at, so a click that ends
        // elsewhere fails here. It does not show that the view acted on it: a disabled link is
        // clicked through this helper too.
        EXPECT_EQ(testing::clickAtMiddle(sim.desktop(), view), &view);
        runtime.runUntilIdle();
    }

    testing::TempDir home;
    testing::LoopbackServer server;
    // Empty until the first launch ends; from then on each launch overwrites it with the domains
    // as it left them.
    struct {
        std::optional<PropertyList::Dictionary> standard;
        std::optional<PropertyList::Dictionary> global;
    } kept;
};

// Four launches over one home: the first shows six pages, the second none, the third one page and
// the fourth none again.
TEST_F(FirstRunScenario, ANewPersonGoesThroughTheOnboardingAndLaterLaunchesSkipIt) {
    ASSERT_TRUE(server.isBound());
    std::ifstream modelFile(testing::buildFixturesDir() / "models" / "phrase-qwen2.gguf", std::ios::binary);
    // Shared because the server's handler keeps a copy of the pointer, and the server, a fixture
    // member, outlives this test body.
    const auto body =
        std::make_shared<std::string>(std::istreambuf_iterator<char>(modelFile), std::istreambuf_iterator<char>());
    // A file that could not be opened reads as an empty string, so a fixture that was not built is
    // caught here and not later as an odd download failure.
    ASSERT_FALSE(body->empty());
    // The catalogue is read once a platform is there.
    std::optional<ModelSpec> recommended;

    launch(
        [&](sim::SimPlatform& sim, ManualRuntime& runtime, AppDelegate& delegate) {
            const auto window = std::dynamic_pointer_cast<OnboardingWindowControllerV2>(delegate.onboardingController);
            ASSERT_TRUE(window) << "a fresh home opens the onboarding";
            EXPECT_TRUE(delegate.isInInitialOnboarding);
            EXPECT_EQ(window->viewControllers().size(), 6u);
            const auto press = [&](CGKeyCode key) {
                sim.desktop().keyboard().press(key);
                runtime.runUntilIdle();
            };

            // The Tab demonstration: five Tabs, then Return.
            for (int i = 0; i < 5; ++i) press(kVK_Tab);
            settle(runtime);
            press(kVK_Return);
            settle(runtime);

            // Accessibility: "Authorize" shows the program and the privacy list; the grant moves on.
            ASSERT_TRUE(shownAs<AccessibilityOnboardingController>(*window));
            EXPECT_EQ(window->forwardButton->title(), "Authorize");
            window->forwardButton->performClick();
            runtime.runUntilIdle();
            const auto opened = sim.desktop().openedURLs();
            // Asserted, not just expected, because the next line reads the second element.
            ASSERT_EQ(opened.size(), 2u);
            EXPECT_EQ(opened[1].absoluteString(), SetupActions::kAccessibilitySettingsURL);
            EXPECT_TRUE(shownAs<AccessibilityOnboardingController>(*window)) << "it waits for the grant";
            // No button is pressed after this, so reaching the next page can come from the grant
            // alone, noticed within the second that passes.
            sim.desktop().permissions().accessibility = true;
            runtime.advance(1s);
            settle(runtime);

            // Screen recording: the grant moves the window on by itself too.
            ASSERT_TRUE(shownAs<ScreenRecordingOnboardingController>(*window));
            sim.desktop().permissions().screenRecording = true;
            runtime.advance(1s);
            settle(runtime);

            // The model: Return downloads it into the models folder, the bar follows.
            auto* model = shownAs<ModelSetupOnboardingController>(*window);
            ASSERT_TRUE(model);
            // The forward button is disabled before the download, so Return has to start it by
            // another way than that button.
            EXPECT_FALSE(window->forwardButton->isEnabled());
            EXPECT_TRUE(window->window()->isKeyWindow());
            press(kVK_Return);
            EXPECT_EQ(model->state(), ModelSetupOnboardingController::State::downloading);
            // A finished task does not tell success from failure, so the state is checked
            // afterwards, with the last error message printed if it is wrong.
            ASSERT_TRUE(runtime.runUntil([] { return ModelRepository::shared().downloadTask == nullptr; }, 30s));
            runtime.runUntilIdle();
            EXPECT_EQ(model->state(), ModelSetupOnboardingController::State::downloaded)
                << ModelRepository::shared().lastDownloadErrorMessage.value_or("");
            EXPECT_EQ(model->progressIndicator()->doubleValue(), 1);
            // On disk the model goes by fileName(), while the server's route uses
            // identifierFileName(). The set-up step has filled `recommended` by now, since
            // launch() runs it before the script.
            EXPECT_TRUE(fs::exists(ModelRepository::modelsDirectoryPath() / recommended->fileName()));
            // Unlike the two permission pages, this one needs a click to go on once its work is
            // done.
            window->forwardButton->performClick();
            settle(runtime);

            // The newsletter is skipped.
            const auto newsletter = std::dynamic_pointer_cast<SkippableOnboardingViewController>(shownPage(*window));
            ASSERT_TRUE(newsletter && newsletter->skipButton());
            newsletter->skipButton()->performClick();
            settle(runtime);

            // The instructions as offered, recording on.
            ASSERT_TRUE(shownAs<CustomPromptOnboardingController>(*window));
            window->forwardButton->performClick();
            settle(runtime);
            // The delegate has let go of its controller by now; the script's own shared_ptr keeps
            // the window alive for these checks.
            EXPECT_TRUE(window->allStepsCompleted());
            EXPECT_FALSE(window->window()->isVisible());
            EXPECT_FALSE(delegate.onboardingController);
            EXPECT_EQ(userPrompt(MainAppPreferences::sharedInstance()), defaultUserPrompt());
            EXPECT_TRUE(HistorySettings::trainingDataEnabled().value());
            EXPECT_EQ(MainAppPreferences::sharedInstance().storedInt(OnboardingPreferenceKeys::onboardingVersion),
                      OnboardingPreferenceKeys::kCompletedVersion);
            const auto completed = completedOnboardingSteps(MainAppPreferences::sharedInstance());
            for (const char* type : {"AutocompleteOnboardingController", "AccessibilityOnboardingController",
                                     "ScreenRecordingOnboardingController", "ModelSetupOnboardingController",
                                     "CustomPromptOnboardingController"}) {
                EXPECT_TRUE(completed.count(type)) << type;
            }
            // This does not hold for each page with a Skip link: the double-click test expects the
            // skipped accessibility page to be missing from the same set.
            EXPECT_TRUE(completed.count("NewsletterOnboardingController")) << "skipping it completes it too";
        },
        [&](sim::SimPlatform& sim) {
            sim.desktop().permissions().accessibility = false;
            sim.desktop().permissions().screenRecording = false;
            // The generated model under the recommended entry's file name.
            recommended = ModelSpec::recommendationCandidates().back().model;
            // The path must equal what the repository asks for below the base URL set in launch().
            // On any other path the server has no handler, and the download ends in an error
            // instead of the downloaded state.
            server.server().Get("/" + recommended->host.path + "/resolve/main/" + recommended->identifierFileName(),
                                [body](const httplib::Request&, httplib::Response& response) {
                                    response.set_content(*body, "application/octet-stream");
                                });
        });

    // The next launch over the same home: no onboarding, no What's New.
    launch([](sim::SimPlatform&, ManualRuntime&, AppDelegate& delegate) {
        // No set-up step here, so the new platform keeps its own default permissions.
        EXPECT_FALSE(delegate.onboardingController);
        EXPECT_FALSE(delegate.isInInitialOnboarding);
    });

    // A newer build: the inline-prediction page, since the person turned the system's
    // predictions back on; once.
    const ScopedInstall newer(&Bundle::installInfoDictionary, buildInfo("70"));
    // Both rounds get the same build and the same setting. They differ just in what the earlier
    // round left behind, so a missing window in the second shows that the page was remembered.
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "the first launch of build 70" : "the launch after it");
        launch(
            [offered](sim::SimPlatform&, ManualRuntime&, AppDelegate& delegate) {
                const auto window =
                    std::dynamic_pointer_cast<OnboardingWindowControllerV2>(delegate.onboardingController);
                EXPECT_EQ(window != nullptr, offered);
                EXPECT_FALSE(delegate.isInInitialOnboarding);
                if (window) {
                    ASSERT_EQ(window->viewControllers().size(), 1u);
                    // Closing the window without pressing anything is enough for the page to count
                    // as shown.
                    window->close();
                }
            },
            [](sim::SimPlatform&) {
                // Set again in each round, after the defaults are restored, so the second round
                // cannot lose the page merely because the setting was off.
                UserDefaults::global().setObject(PropertyList(true), InlinePredictionSetting::key);
            });
    }
}

// A person double-clicks the accessibility page's Skip link once it shows: the window moves one
// page during the 0.25 s change and is usable there, where the grant moves it on as always.
TEST_F(FirstRunScenario, ADoubleClickOnSkipMovesOnePageAndTheWindowGoesOnFromThere) {
    launch(
        [&](sim::SimPlatform& sim, ManualRuntime& runtime, AppDelegate& delegate) {
            const auto window = std::dynamic_pointer_cast<OnboardingWindowControllerV2>(delegate.onboardingController);
            ASSERT_TRUE(window);
            ASSERT_EQ(window->viewControllers().size(), 6u);
            for (int i = 0; i < 5; ++i) {
                sim.desktop().keyboard().press(kVK_Tab);
                runtime.runUntilIdle();
            }
            settle(runtime);
            // The mouse does here what Return does in the first test.
            click(sim, runtime, *window->forwardButton);
            settle(runtime);
            ASSERT_TRUE(shownAs<AccessibilityOnboardingController>(*window));

            // 15 s on the page, then the link shows; two clicks in a row.
            runtime.advance(15s);
            settle(runtime);
            const auto wrapper = std::dynamic_pointer_cast<SkippableOnboardingViewController>(shownPage(*window));
            ASSERT_TRUE(wrapper && !wrapper->skipButton()->isHidden());
            click(sim, runtime, *wrapper->skipButton());
            // Nothing settles between the two clicks, so the second arrives during the page
            // change. Counting from 0, accessibility is page 1: one move ends on screen recording,
            // page 2, while two would end on the model, page 3.
            click(sim, runtime, *wrapper->skipButton());
            settle(runtime);

            ASSERT_TRUE(shownAs<ScreenRecordingOnboardingController>(*window));
            EXPECT_FALSE(window->isAnimating());
            EXPECT_EQ(window->forwardButton->title(), "Grant Permission");
            EXPECT_TRUE(window->forwardButton->isEnabled());
            EXPECT_TRUE(window->backButton->isEnabled());
            const auto next = std::dynamic_pointer_cast<SkippableOnboardingViewController>(shownPage(*window));
            ASSERT_TRUE(next && next->skipButton());
            EXPECT_EQ(next->skipButton()->superview(), window->window()->contentView().get())
                << "the new page was told it became current";
            EXPECT_FALSE(completedOnboardingSteps(MainAppPreferences::sharedInstance())
                             .count("AccessibilityOnboardingController"))
                << "skipped, not completed";

            // Accessibility is still not granted, so the move below depends on this page's own
            // permission and not on the one skipped before it.
            sim.desktop().permissions().screenRecording = true;
            runtime.advance(1s);
            settle(runtime);
            EXPECT_TRUE(shownAs<ModelSetupOnboardingController>(*window)) << "the grant moves the window on";
        },
        [](sim::SimPlatform& sim) {
            sim.desktop().permissions().accessibility = false;
            sim.desktop().permissions().screenRecording = false;
        });
}

// A person sends the newsletter sign-up and clicks Skip while it is on its way: the Skip link
// waits for the reply, which moves the window on to the instructions once, and "Let's Go!"
// finishes the onboarding.
TEST_F(FirstRunScenario, SkipWhileTheSignUpIsSentWaitsAndTheOnboardingStillFinishes) {
    ASSERT_TRUE(server.isBound());
    // Atomic because the handler counts on a server thread while the test reads on its own, and
    // shared because the handler outlives this test body.
    const auto posted = std::make_shared<std::atomic<int>>(0);
    server.server().Post(std::string(NewsletterOnboardingController::kSubscribePath),
                         [this, posted](const httplib::Request&, httplib::Response& response) {
                             // Counted before the hold, so the test can see that the request has
                             // arrived while its reply is still kept back.
                             ++*posted;
                             server.holdUntilReleased();
                             response.set_content(R"({"success": true})", "application/json");
                         });
    launch(
        [&](sim::SimPlatform& sim, ManualRuntime& runtime, AppDelegate& delegate) {
            const auto window = std::dynamic_pointer_cast<OnboardingWindowControllerV2>(delegate.onboardingController);
            ASSERT_TRUE(window);
            // The set-up step marks four of the six pages as completed, which leaves two, the
            // newsletter first.
            ASSERT_EQ(window->viewControllers().size(), 2u) << "the newsletter and the instructions are left";
            const auto wrapper = std::dynamic_pointer_cast<SkippableOnboardingViewController>(shownPage(*window));
            auto* newsletter = shownAs<NewsletterOnboardingController>(*window);
            ASSERT_TRUE(wrapper && newsletter);
            settle(runtime);
            // Typed without clicking a field first, so the page must have put the focus in the
            // address field by itself.
            sim.desktop().keyboard().typeAsOneEvent("reader@example.com");
            runtime.runUntilIdle();
            ASSERT_EQ(newsletter->trimmedEmailAddress(), "reader@example.com");
            EXPECT_EQ(window->forwardButton->title(), "Send Me Tips");
            click(sim, runtime, *window->forwardButton);
            // From here until release() the reply is held, so the checks in between look at a
            // sign-up still on its way and do not race with it.
            ASSERT_TRUE(runtime.runUntil([&] { return posted->load() == 1; }, 10s));
            EXPECT_FALSE(window->forwardButton->isEnabled());
            EXPECT_FALSE(wrapper->skipButton()->isEnabled()) << "no Skip while the sign-up is sent";

            // click() still demands that the link is hit, so the unchanged page shows a click that
            // landed without effect, not one that missed. Settling leaves time for an unwanted
            // page change to show.
            click(sim, runtime, *wrapper->skipButton());
            settle(runtime);
            EXPECT_TRUE(shownAs<NewsletterOnboardingController>(*window)) << "the click did nothing";

            server.release();
            ASSERT_TRUE(runtime.runUntil([&] { return newsletter->subscribeSucceeded(); }, 10s));
            settle(runtime);
            // The instructions are the last of the two pages, so a second move from the earlier
            // click would go past them.
            ASSERT_TRUE(shownAs<CustomPromptOnboardingController>(*window)) << "the reply moved it once";
            EXPECT_FALSE(window->isAnimating());
            EXPECT_EQ(window->forwardButton->title(), "Let's Go!");
            EXPECT_TRUE(window->forwardButton->isEnabled());
            EXPECT_TRUE(window->backButton->isEnabled());
            click(sim, runtime, *window->forwardButton);
            settle(runtime);
            EXPECT_TRUE(window->allStepsCompleted());
            EXPECT_FALSE(delegate.onboardingController);
            EXPECT_EQ(MainAppPreferences::sharedInstance().storedInt(OnboardingPreferenceKeys::onboardingVersion),
                      OnboardingPreferenceKeys::kCompletedVersion);
            // Still one: neither the click on Skip nor finishing the onboarding sent the address
            // again.
            EXPECT_EQ(posted->load(), 1);
        },
        [&](sim::SimPlatform& sim) {
            // Withdrawn although both permission steps are marked completed, so the two pages stay
            // away because of that record and not because of a grant.
            sim.desktop().permissions().accessibility = false;
            sim.desktop().permissions().screenRecording = false;
            // Written before the Application is built, because the window's pages are checked as
            // soon as the script starts.
            MainAppPreferences::sharedInstance().setStringArray(
                std::vector<std::string>{"AutocompleteOnboardingController", "AccessibilityOnboardingController",
                                         "ScreenRecordingOnboardingController", "ModelSetupOnboardingController"},
                OnboardingPreferenceKeys::completedOnboardingSteps);
            URLCommand::setWebHostForTesting("127.0.0.1:" + std::to_string(server.port()));
        });
    // The host is set through a static call and would reach later tests. launch() returns even
    // after a failed ASSERT in the script, so this line is still run then.
    URLCommand::setWebHostForTesting(std::nullopt);
}

}  // namespace
}  // namespace quillet
