// The overlays' main-only calls check that they run on the main thread.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "overlays/attributed_string_view.h"
#include "platform/appkit/ns_visual_effect_view.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

#if !defined(__SANITIZE_THREAD__)
TEST(OverlaysMainThreadDeathTest, StopOffTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"AttributedStringView::setContent",
         [] { AttributedStringView().setContent(NSAttributedString("a"), 0, false, std::nullopt); }},
        {"AttributedStringView::hideTypedPrefix", [] { (void)AttributedStringView().hideTypedPrefix("a", 1); }},
        {"NSVisualEffectView::setMaterial",
         [] { NSVisualEffectView().setMaterial(NSVisualEffectView::Material::menu); }},
    };
    for (const auto& [name, call] : calls) {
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
#endif

}  // namespace
}  // namespace quillet
