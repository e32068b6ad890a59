// Every main-only call of appkit checks that it runs on the main thread.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_alert.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_popover.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

#if !defined(__SANITIZE_THREAD__)
// Each entry pairs the method name expected in the message with a call to it. The loop runs the
// call on an executor other than the main one and expects the process to stop there. The macro
// tested above is set by GCC under ThreadSanitizer, and such builds leave this test out.
TEST(MainThreadCallsDeathTest, StopOffTheMainThread) {
    // In this style the child process starts the test binary anew instead of going on from a bare
    // fork, which matters once threads exist. The setup below therefore runs again in each child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Fetched here, outside the death statement, so that for these entries only the listed call
    // runs on the executor. The lambdas hold it by reference.
    NSApplication& app = NSApplication::shared();
    // Objects built inside a lambda are also constructed on the executor, so construction has to
    // get through for the message to carry the listed name. The name is that of the class whose
    // check reports: alphaValue is called on a button but expected as NSView's.
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"NSApplication::delegate", [&] { (void)app.delegate(); }},
        {"NSApplication::setDelegate", [&] { app.setDelegate(nullptr); }},
        {"NSApplication::setActivationPolicy",
         [&] { app.setActivationPolicy(NSApplication::ActivationPolicy::accessory); }},
        {"NSApplication::activationPolicy", [&] { (void)app.activationPolicy(); }},
        {"NSApplication::activate", [&] { app.activate(true); }},
        {"NSApplication::isActive", [&] { (void)app.isActive(); }},
        {"NSApplication::terminate", [&] { app.terminate(); }},
        {"NSApplication::replyToApplicationShouldTerminate", [&] { app.replyToApplicationShouldTerminate(false); }},
        {"NSApplication::setTerminationHandler", [&] { app.setTerminationHandler(nullptr); }},
        {"NSAlert::runModal", [] { (void)NSAlert().runModal(); }},
        {"NSWindow::isVisible", [] { (void)NSWindow().isVisible(); }},
        {"NSWindow::orderFront", [] { NSWindow().orderFront(nullptr); }},
        {"NSWindow::orderOut", [] { NSWindow().orderOut(nullptr); }},
        {"NSView::alphaValue", [] { (void)NSButton().alphaValue(); }},
        {"NSView::setAlphaValue", [] { NSButton().setAlphaValue(0.5); }},
        {"NSView::addSubview", [] { NSView().addSubview(std::make_shared<NSView>()); }},
        {"NSView::frame", [] { (void)NSView().frame(); }},
        {"NSWindow::setFrame", [] { NSWindow().setFrame(CGRect(0, 0, 1, 1), false); }},
        {"NSWindow::orderFrontRegardless", [] { NSWindow().orderFrontRegardless(); }},
        {"NSWindow::layoutIfNeeded", [] { NSWindow().layoutIfNeeded(); }},
        {"NSView::setNeedsLayout", [] { NSView().setNeedsLayout(true); }},
        {"NSView::layoutSubtreeIfNeeded", [] { NSView().layoutSubtreeIfNeeded(); }},
        {"NSView::hitTest", [] { (void)NSView().hitTest(CGPoint{}); }},
        {"NSView::addCursorRect", [] { NSView().addCursorRect(CGRect(0, 0, 1, 1), NSCursor::pointingHand()); }},
        {"NSLayoutConstraint::setActive",
         [] {
             // Held in a local so that the view lives until the lambda ends, past the activation.
             auto v = std::make_shared<NSView>();
             v->widthAnchor().constraintEqualToConstant(1)->setActive(true);
         }},
        {"NSLayoutConstraint::setConstant",
         [] { std::make_shared<NSView>()->widthAnchor().constraintEqualToConstant(1)->setConstant(2); }},
        {"NSControl::sendAction", [] { (void)NSControl().sendAction(); }},
        {"NSButton::performClick", [] { NSButton().performClick(); }},
        {"NSTextField::setAttributedStringValue",
         [] { NSTextField().setAttributedStringValue(NSAttributedString("x")); }},
        {"NSPopover::show", [] { NSPopover().show(CGRect(), *std::make_shared<NSView>(), NSRectEdge::minY); }},
        {"NSPopover::close", [] { NSPopover().close(); }},
    };
    for (const auto& [name, call] : calls) {
        // The statement runs in a child process, so each call dies alone and the parent goes on to
        // the next entry. The runtime and executor are created in there too, and the queued call
        // runs when the runtime is drained. The pattern requires both the method's name and the
        // executor's name, "actor", so a death for another reason does not pass.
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
