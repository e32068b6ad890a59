/*
 * Checks which responder answers an action, with and without an explicit target, and which views a
 * window accepts as first responder. One handler for the same action is registered on each link of
 * a chain, and removing them one at a time reveals the order in which the links are asked.
 */
#include "platform/appkit/ns_responder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_view_controller.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/ns_window_controller.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

// Being a responder as well lets the application delegate register actions and act as the chain's
// last link.
class Delegate final : public NSApplicationDelegate, public NSResponder {};

// Which responder of the chain runs an action, by who handles it.
TEST(NSResponderTest, AnActionWithoutATargetWalksTheKeyWindowsChain) {
    ManualRuntime runtime;
    auto delegate = std::make_shared<Delegate>();
    NSApplication::shared().setDelegate(delegate);
    NSWindowController controller;
    auto window = std::make_shared<NSWindow>(CGRect(0, 0, 100, 100), NSWindow::titled);
    controller.setWindow(window);
    auto holder = std::make_shared<NSViewController>();
    const auto& held = holder->view();
    window->contentView()->addSubview(held);
    auto inner = std::make_shared<NSView>();
    held->addSubview(inner);

    std::vector<std::string> ran;
    // Listed from the innermost view outwards; the loop below takes this order as the expected
    // one.
    const std::vector<std::pair<std::string, NSResponder*>> chain = {
        {"inner", inner.get()},   {"held", held.get()},        {"holder", holder.get()},
        {"window", window.get()}, {"controller", &controller}, {"delegate", delegate.get()},
    };
    for (const auto& [name, responder] : chain) {
        // The init-capture gives each handler its own copy of the name, which outlives the loop
        // variable.
        responder->registerAction("go:", [&ran, name = name](const void*) { ran.push_back(name); });
    }
    EXPECT_TRUE(NSApplication::shared().sendAction("go:", nullptr, nullptr));
    EXPECT_EQ(ran, std::vector<std::string>{"delegate"}) << "without a key window only the delegate is asked";
    window->makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(window->makeFirstResponder(inner.get()));
    EXPECT_EQ(window->firstResponder(), inner.get());
    // Each pass removes the handler that has just run, so the next action must reach the following
    // link: inner first, then held, and the delegate last.
    for (const auto& [name, responder] : chain) {
        ran.clear();
        EXPECT_TRUE(NSApplication::shared().sendAction("go:", nullptr, nullptr));
        EXPECT_EQ(ran, std::vector<std::string>{name});
        responder->registerAction("go:", nullptr);
    }
    EXPECT_FALSE(NSApplication::shared().sendAction("go:", nullptr, nullptr)) << "nobody handles it";
    // An explicit target alone is asked.
    inner->registerAction("go:", [&](const void*) { ran.push_back("target"); });
    ran.clear();
    // The window's handler was removed above, while inner, the first responder, has one again. The
    // false result shows that an explicit target does not fall back to the key window's chain.
    EXPECT_FALSE(NSApplication::shared().sendAction("go:", window.get(), nullptr));
    EXPECT_TRUE(NSApplication::shared().sendAction("go:", inner.get(), nullptr));
    EXPECT_EQ(ran, std::vector<std::string>{"target"});

    // A view of another window cannot be the first responder.
    auto stranger = std::make_shared<NSView>();
    EXPECT_FALSE(window->makeFirstResponder(stranger.get()));
    window->orderOut(nullptr);
    EXPECT_FALSE(NSWindow::keyWindow());
    // The shared application outlives this test, so the delegate must not stay set on it.
    NSApplication::shared().setDelegate(nullptr);
}

}  // namespace
}  // namespace quillet
