// The overlays' main-only calls check that they run on the main thread.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "overlays/attributed_string_view.h"
#include "overlays/inline_suggestions_overlay.h"
#include "overlays/path_shadow_overlay_view.h"
#include "overlays/suggestions_picker_view.h"
#include "platform/appkit/ns_visual_effect_view.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

#if !defined(__SANITIZE_THREAD__)
// Here even the view is made on the actor, inside the call. That is why the expected message
// starts with the method's name: a stop in another call, such as a constructor, would not match.
TEST(OverlaysMainThreadDeathTest, StopOffTheMainThread) {
    // The threadsafe style starts the test binary anew for each death check instead of only
    // forking, so threads already running in the parent don't disturb the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"AttributedStringView::setContent",
         [] { AttributedStringView().setContent(NSAttributedString("a"), 0, false, std::nullopt); }},
        {"AttributedStringView::hideTypedPrefix", [] { (void)AttributedStringView().hideTypedPrefix("a", 1); }},
        {"NSVisualEffectView::setMaterial",
         [] { NSVisualEffectView().setMaterial(NSVisualEffectView::Material::menu); }},
    };
    // The name serves twice, as the start of the expected message and as the label of a failure.
    for (const auto& [name, call] : calls) {
        // The whole block runs in the child process, so the runtime and the actor are built there
        // too. The call is only queued by enqueue(); runUntilIdle() runs it. If it returned
        // normally, the child would live on and the check would fail.
        EXPECT_DEATH(
            {
                ManualRuntime rt;
                SerialExecutor actor("actor");
                actor.enqueue(call);
                rt.runUntilIdle();
            },
            name + ".* must run on com.apple.main-thread, ran on actor")
            << name;
    }
}

// The lists' calls, on views made on the main thread and used from an actor.
TEST(OverlaysMainThreadDeathTest, TheListsStopOffTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using Call = std::function<void()>;
    // Each entry works in two steps: the outer function makes the view, and the Call it returns
    // uses it. Running them in different places separates a main-thread construction from the
    // off-thread use under test.
    const std::vector<std::pair<std::string, std::function<Call()>>> calls = {
        {"InlineSuggestionsOverlayViewController::showSuggestions",
         [] {
             // The shared pointer is captured by value, so the controller outlives this function
             // and is still there when the actor runs the call.
             auto controller = std::make_shared<InlineSuggestionsOverlayViewController>();
             return Call([controller] {
                 controller->showSuggestions({"a"}, false, std::nullopt, std::nullopt, false, std::nullopt);
             });
         }},
        {"WordAlternativesListView::setWords",
         [] {
             auto list = WordAlternativesListView::make();
             return Call([list] { list->setWords({"a"}, std::nullopt, std::nullopt, false); });
         }},
        {"SuggestionsPickerView::setTailEdge",
         [] {
             auto picker = SuggestionsPickerView::make();
             return Call([picker] { picker->setTailEdge(SuggestionsPickerView::TailEdge::top); });
         }},
        {"PathShadowOverlayView::updateShadow",
         [] {
             auto view = std::make_shared<PathShadowOverlayView>();
             return Call([view] { view->updateShadow(CGPath(), NSColor::clearColor(), 1, {0, 1}, 4); });
         }},
    };
    // The order inside the block matters: make() runs directly, on the child's main thread, and
    // only its result goes to the actor. Queuing make() itself would move the construction off the
    // main thread.
    for (const auto& [name, make] : calls) {
        EXPECT_DEATH(
            {
                ManualRuntime rt;
                const Call call = make();
                SerialExecutor actor("actor");
                actor.enqueue(call);
                rt.runUntilIdle();
            },
            name + ".* must run on com.apple.main-thread, ran on actor")
            << name;
    }
}
#endif

}  // namespace
}  // namespace quillet
