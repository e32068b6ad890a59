/*
 * Checks the simulated desktop through the AX, NSWorkspace and run loop calls a client uses. The
 * fixture launches an editor with one window and one text area; tests change these through the Sim
 * objects and then look at what the calls return or which notifications arrive. Notifications
 * reach the fixture's list through an observer whose source is in the main run loop, so the
 * runtime must run before the list is read. Time comes from the runtime's clock, which lets delays
 * be compared exactly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <unordered_set>

#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/accessibility/ax_release_log.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/run_loop.h"
#include "platform/sim/sim_test.h"

namespace quillet::sim {
namespace {

using namespace std::chrono_literals;

// One delivery: the time is when the callback ran, not when the change was made. Workspace
// notifications are stored with an empty element, since they concern no node.
struct Received {
    std::string notification;
    AXUIElement element;
    Clock::time_point time;
};

// The editor, window and field are initialised in declaration order, each from the one before, so
// these members must not be reordered.
class SimAccessibilityTest : public SimTest {
protected:
    SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    SimWindow& window = editor.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}});
    SimElement& field = window.addTextArea({.frame = CGRect(120, 150, 560, 300), .text = "Hello ", .fontSize = 10});

    // An observer of the editor whose source is in the main run loop, recording what arrives.
    AXObserver observe(const std::vector<std::pair<AXUIElement, std::string>>& pairs) {
        AXObserver observer;
        EXPECT_EQ(
            AXObserverCreate(
                editor.pid(),
                [this](const AXObserver&, const AXUIElement& e, const std::string& n, const std::weak_ptr<void>&) {
                    received.push_back({n, e, Clock::now()});
                },
                observer),
            kAXErrorSuccess);
        for (const auto& [element, name] : pairs) {
            EXPECT_EQ(AXObserverAddNotification(observer, element, name, {}), kAXErrorSuccess) << name;
        }
        // Without its source in a run loop the observer would register its notifications but its
        // callback would not be called.
        CFRunLoopAddSource(CFRunLoopGetMain(), AXObserverGetRunLoopSource(observer), kCFRunLoopDefaultMode);
        // Tests hold the returned observer for as long as they expect notifications.
        return observer;
    }

    // Keeps the order of arrival, which several tests compare as a whole.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& r : received) out.push_back(r.notification);
        return out;
    }

    std::vector<Received> received;
};

TEST_F(SimAccessibilityTest, HandlesThatNameOneNodeAreEqualWhicheverCallMadeThem) {
    CFType focused;
    // Both steps are needed for the system-wide query: the field gets the focus within the editor,
    // and the editor becomes the active application.
    editor.focus(field);
    sim.desktop().activate(editor);
    ASSERT_EQ(
        AXUIElementCopyAttributeValue(AXUIElementCreateSystemWide(), NSAccessibilityFocusedUIElementAttribute, focused),
        kAXErrorSuccess);
    // One handle comes from the simulation and one from an AX call. They differ in handle id but
    // name the same node, and it is the node that equality must follow.
    const AXUIElement a = field.element();
    const AXUIElement b = *focused.element();
    EXPECT_NE(a.handleId(), b.handleId());
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_EQ(std::hash<AXUIElement>{}(a), std::hash<AXUIElement>{}(b));
    // The set keeps one entry only if equal handles also hash alike, so this checks hash and
    // equality together.
    EXPECT_EQ(std::unordered_set<AXUIElement>({a, b}).size(), 1u);
    EXPECT_EQ(editor.element(), AXUIElementCreateApplication(editor.pid()));
    EXPECT_NE(a, window.element());
    // Two opaque elements stay different from each other, as no common node makes them equal.
    EXPECT_NE(AXUIElement::makeOpaque(), AXUIElement::makeOpaque());

    CFType parent;
    ASSERT_EQ(AXUIElementCopyAttributeValue(window.element(), NSAccessibilityParentAttribute, parent), kAXErrorSuccess);
    EXPECT_EQ(*parent.element(), editor.element());
}

TEST_F(SimAccessibilityTest, TheTreeGivesParentChildrenWindowAndGeometry) {
    CFType value;
    ASSERT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityWindowAttribute, value), kAXErrorSuccess);
    EXPECT_EQ(*value.element(), window.element());
    ASSERT_EQ(AXUIElementCopyAttributeValue(window.element(), NSAccessibilityChildrenAttribute, value),
              kAXErrorSuccess);
    ASSERT_EQ(value.array()->size(), 1u);
    ASSERT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityPositionAttribute, value), kAXErrorSuccess);
    // Positions are in screen coordinates: the answer is the field's own origin (120, 150), not
    // its offset from the window at (100, 100).
    EXPECT_EQ(AXValueGetValue<CGPoint>(*value.axValue()), (CGPoint{120, 150}));
    std::uint32_t number = 0;
    EXPECT_EQ(_AXUIElementGetWindow(field.element(), number), kAXErrorSuccess);
    EXPECT_EQ(number, window.windowNumber());
    pid_t pid = 0;
    EXPECT_EQ(AXUIElementGetPid(field.element(), pid), kAXErrorSuccess);
    EXPECT_EQ(pid, editor.pid());
    AXUIElement hit;
    // The point (130, 160) lies inside both the window and the field. The hit test has to return
    // the inner element.
    EXPECT_EQ(AXUIElementCopyElementAtPosition(editor.element(), 130, 160, hit), kAXErrorSuccess);
    EXPECT_EQ(hit, field.element());
}

TEST_F(SimAccessibilityTest, EachFaultGivesItsCode) {
    CFType value;
    // Missing, present without a value, failed, of the wrong kind.
    EXPECT_EQ(AXUIElementCopyAttributeValue(field.element(), "AXNoSuchThing", value), kAXErrorAttributeUnsupported);
    // CFNull makes the attribute exist without a value, which gives a different code from an
    // attribute that is missing altogether.
    field.setAttribute(NSAccessibilityHelpAttribute, CFNull{});
    EXPECT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityHelpAttribute, value), kAXErrorNoValue);
    field.failRead(NSAccessibilityRoleAttribute, kAXErrorCannotComplete);
    EXPECT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityRoleAttribute, value),
              kAXErrorCannotComplete);
    // The read itself succeeds and delivers a string where a range is expected. A client therefore
    // has to check the kind of the value as well as the error code; axValue() is empty here.
    field.answerWith(NSAccessibilitySelectedTextRangeAttribute, "not a range");
    ASSERT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilitySelectedTextRangeAttribute, value),
              kAXErrorSuccess);
    EXPECT_FALSE(value.axValue());
    EXPECT_EQ(AXUIElementCopyParameterizedAttributeValue(window.element(), "AXNoSuchThing", CFType(1), value),
              kAXErrorParameterizedAttributeUnsupported);

    // Writes: only settable attributes, and a scripted write failure.
    EXPECT_EQ(AXUIElementSetAttributeValue(window.element(), "AXTitle", "x"), kAXErrorAttributeUnsupported);
    field.failWrite(NSAccessibilityValueAttribute, kAXErrorCannotComplete);
    EXPECT_EQ(AXUIElementSetAttributeValue(field.element(), NSAccessibilityValueAttribute, "x"),
              kAXErrorCannotComplete);
    // Neither the refused write to the title nor the scripted failure appears in the log, which
    // holds only writes that went through.
    EXPECT_TRUE(sim.desktop().writes().empty());

    // A removed element and an ended process.
    SimElement& button = window.addButton("OK");
    // The handle is taken while the button still exists, to show that a handle outlives its node
    // and then answers with an error.
    const AXUIElement gone = button.element();
    button.remove();
    EXPECT_EQ(AXUIElementCopyAttributeValue(gone, NSAccessibilityRoleAttribute, value), kAXErrorInvalidUIElement);
    sim.desktop().terminate(editor);
    EXPECT_EQ(AXUIElementCopyAttributeValue(window.element(), NSAccessibilityRoleAttribute, value),
              kAXErrorInvalidUIElement);
    // Ending the process also invalidates the application element, not just the windows and fields
    // below it.
    EXPECT_EQ(AXUIElementCopyAttributeValue(editor.element(), NSAccessibilityRoleAttribute, value),
              kAXErrorInvalidUIElement);
}

TEST_F(SimAccessibilityTest, WithoutTrustEveryCallIsRefused) {
    // Turned off only after the fixture has built its tree, so the refusals come from the
    // permission and not from missing elements.
    sim.desktop().permissions().accessibility = false;
    CFType value;
    EXPECT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityRoleAttribute, value), kAXErrorAPIDisabled);
    EXPECT_EQ(
        AXUIElementCopyAttributeValue(AXUIElementCreateSystemWide(), NSAccessibilityFocusedUIElementAttribute, value),
        kAXErrorAPIDisabled);
    // Creating an observer is refused with the same code as a read.
    AXObserver observer;
    EXPECT_EQ(
        AXObserverCreate(
            editor.pid(), [](const AXObserver&, const AXUIElement&, const std::string&, const std::weak_ptr<void>&) {},
            observer),
        kAXErrorAPIDisabled);
}

TEST_F(SimAccessibilityTest, ReadsAreCountedPerApplicationAndAttributeAndWritesAreLogged) {
    CFType value;
    for (int i = 0; i < 3; ++i) AXUIElementCopyAttributeValue(field.element(), NSAccessibilityValueAttribute, value);
    AXUIElementCopyAttributeValue(field.element(), NSAccessibilityRoleAttribute, value);
    // Three reads of the value and one of the role: 3 for the value alone, and 4 for the process
    // when no attribute is named.
    EXPECT_EQ(sim.desktop().readCount(editor.pid(), NSAccessibilityValueAttribute), 3);
    EXPECT_EQ(sim.desktop().readCount(editor.pid()), 4);
    sim.desktop().clearReadCounts();
    EXPECT_EQ(sim.desktop().readCount(editor.pid()), 0);

    EXPECT_EQ(AXUIElementSetAttributeValue(editor.element(), kAXEnhancedUserInterfaceAttribute, true), kAXErrorSuccess);
    EXPECT_EQ(AXUIElementSetAttributeValue(field.element(), NSAccessibilityValueAttribute, "Bye"), kAXErrorSuccess);
    const auto writes = sim.desktop().writes();
    // The log follows the order of the calls and covers the application element as well as the
    // field.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].attribute, kAXEnhancedUserInterfaceAttribute);
    EXPECT_EQ(writes[1].value, CFType("Bye"));
    // The write is more than logged: it replaces the text in the field's model.
    EXPECT_EQ(field.text()->text(), "Bye");
}

TEST_F(SimAccessibilityTest, SlowAndHungApplicationsChargeTheClock) {
    CFType value;
    // The call itself moves the clock on by the response time, so a slow application costs 40 ms
    // without any real waiting.
    editor.setResponseTime(40ms);
    auto start = Clock::now();
    EXPECT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityRoleAttribute, value), kAXErrorSuccess);
    EXPECT_EQ(Clock::now() - start, 40ms);

    editor.hang();
    start = Clock::now();
    EXPECT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityRoleAttribute, value),
              kAXErrorCannotComplete);
    // A hung application costs the full time-out before the error comes back. With none set, that
    // is 6 seconds.
    EXPECT_EQ(Clock::now() - start, 6s);

    // The element's own time-out, then the process-wide one.
    EXPECT_EQ(AXUIElementSetMessagingTimeout(field.element(), 0.5f), kAXErrorSuccess);
    // A time-out set on the system-wide element holds for the whole process. The field keeps its
    // own 0.5 s, while the window, which has none, waits 2 s.
    EXPECT_EQ(AXUIElementSetMessagingTimeout(AXUIElementCreateSystemWide(), 2.0f), kAXErrorSuccess);
    start = Clock::now();
    AXUIElementCopyAttributeValue(field.element(), NSAccessibilityRoleAttribute, value);
    EXPECT_EQ(Clock::now() - start, 500ms);
    start = Clock::now();
    AXUIElementCopyAttributeValue(window.element(), NSAccessibilityRoleAttribute, value);
    EXPECT_EQ(Clock::now() - start, 2s);
    // Zero removes a setting. Both have to go before the field is back at 6 seconds, because
    // without its own value it would fall back to the process-wide one.
    AXUIElementSetMessagingTimeout(AXUIElementCreateSystemWide(), 0);
    AXUIElementSetMessagingTimeout(field.element(), 0);
    EXPECT_EQ(AXMessagingTimeout(field.element()), std::chrono::duration<double>(6));

    editor.unhang();
    start = Clock::now();
    EXPECT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityRoleAttribute, value), kAXErrorSuccess);
    // The response time set before the hang still applies after it.
    EXPECT_EQ(Clock::now() - start, 40ms);
}

TEST_F(SimAccessibilityTest, ActivationPostsItsNotificationsInOrder) {
    SimApp& mail = sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
    SimElement& body = mail.addWindow({.title = "New Message", .frame = {0, 30, 800, 600}})
                           .addTextArea({.frame = CGRect(10, 80, 780, 500)});
    // Mail gets its focused element before it is activated, so that its activation has a focus
    // change to report.
    mail.focus(body);
    sim.desktop().activate(editor);
    editor.focus(field);
    // Delivers what the set-up posted before any observer exists, so the list holds only the
    // activation tested below.
    runtime.runUntilIdle();

    AXObserver editorObserver = observe({{editor.element(), NSAccessibilityApplicationDeactivatedNotification}});
    AXObserver mailObserver;
    ASSERT_EQ(AXObserverCreate(
                  mail.pid(),
                  [this](const AXObserver&, const AXUIElement& e, const std::string& n, const std::weak_ptr<void>&) {
                      received.push_back({n, e, Clock::now()});
                  },
                  mailObserver),
              kAXErrorSuccess);
    for (const char* n :
         {NSAccessibilityApplicationActivatedNotification, NSAccessibilityFocusedWindowChangedNotification,
          NSAccessibilityFocusedUIElementChangedNotification}) {
        ASSERT_EQ(AXObserverAddNotification(mailObserver, mail.element(), n, {}), kAXErrorSuccess);
    }
    CFRunLoopAddSource(CFRunLoopGetMain(), AXObserverGetRunLoopSource(mailObserver), kCFRunLoopDefaultMode);

    std::shared_ptr<NSRunningApplication> activated;
    ObserverToken token = NSWorkspace::shared().notificationCenter().addObserver(
        NSWorkspaceDidActivateApplicationNotification, nullptr, nullptr, [&](const NSNotification& n) {
            activated = NSWorkspace::application(n);
            // Goes into the same list as the AX notifications, so that its place among them can be
            // checked.
            received.push_back({n.name, AXUIElement(), Clock::now()});
        });
    sim.desktop().activate(mail);
    runtime.runUntilIdle();
    // The old application's deactivation comes first, then the workspace's notification, then the
    // new application's activation, focused window and focused element. Clients that follow the
    // focus may depend on this order.
    EXPECT_EQ(names(), (std::vector<std::string>{
                           "AXApplicationDeactivated", "NSWorkspaceDidActivateApplicationNotification",
                           "AXApplicationActivated", "AXFocusedWindowChanged", "AXFocusedUIElementChanged"}));
    ASSERT_TRUE(activated);
    EXPECT_EQ(activated->processIdentifier(), mail.pid());
    EXPECT_EQ(activated->bundleIdentifier(), "com.apple.mail");
    EXPECT_EQ(NSWorkspace::shared().frontmostApplication()->processIdentifier(), mail.pid());
    const auto running = NSWorkspace::shared().runningApplications();
    // The editor, Mail and the test process itself, which comes first in the list.
    ASSERT_EQ(running.size(), 3u);
    EXPECT_EQ(running.front()->processIdentifier(), ::getpid());
    EXPECT_EQ(NSRunningApplication::runningApplications("com.apple.mail").size(), 1u);
    // The observer was registered on the application element, yet the notification carries the
    // element that got the focus.
    EXPECT_EQ(received.back().element, body.element());
    const auto workspace = sim.desktop().workspaceNotifications();
    ASSERT_FALSE(workspace.empty());
    EXPECT_EQ(workspace.back(),
              std::make_pair(std::string("NSWorkspaceDidActivateApplicationNotification"), mail.pid()));
    EXPECT_EQ(sim.desktop().frontmostApplication(), mail.pid());
}

TEST_F(SimAccessibilityTest, ObserverRegistrationErrors) {
    AXObserver observer = observe({{field.element(), NSAccessibilityValueChangedNotification}});
    // The helper has already registered this pair of element and notification, so a second try is
    // a duplicate.
    EXPECT_EQ(AXObserverAddNotification(observer, field.element(), NSAccessibilityValueChangedNotification, {}),
              kAXErrorNotificationAlreadyRegistered);
    SimApp& other = sim.desktop().launch({.name = "Other"});
    SimElement& elsewhere = other.addWindow({.frame = {0, 0, 10, 10}});
    // The observer belongs to the editor's process and the element to another application, so the
    // pair is refused.
    EXPECT_EQ(AXObserverAddNotification(observer, elsewhere.element(), NSAccessibilityValueChangedNotification, {}),
              kAXErrorIllegalArgument);
    EXPECT_EQ(AXObserverRemoveNotification(observer, field.element(), NSAccessibilityValueChangedNotification),
              kAXErrorSuccess);
    // The first removal took the registration away; a second finds nothing to remove.
    EXPECT_EQ(AXObserverRemoveNotification(observer, field.element(), NSAccessibilityValueChangedNotification),
              kAXErrorNotificationNotRegistered);

    // An application with a set of supported notifications refuses to register others;
    // AXTitleChanged is not in this one's set.
    SimApp& picky = sim.desktop().launch(
        {.name = "Picky", .behaviour = {.supportedNotifications = std::set<std::string>{"AXValueChanged"}}});
    AXObserver pickyObserver;
    ASSERT_EQ(
        AXObserverCreate(
            picky.pid(), [](const AXObserver&, const AXUIElement&, const std::string&, const std::weak_ptr<void>&) {},
            pickyObserver),
        kAXErrorSuccess);
    EXPECT_EQ(AXObserverAddNotification(pickyObserver, picky.element(), "AXTitleChanged", {}),
              kAXErrorNotificationUnsupported);

    AXObserver none;
    const auto ignore = [](const AXObserver&, const AXUIElement&, const std::string&, const std::weak_ptr<void>&) {};
    // No simulated application has this process id, so creation fails just as it does with the
    // scripted failure below.
    EXPECT_EQ(AXObserverCreate(99999, ignore, none), kAXErrorFailure);
    sim.desktop().failObserverCreation(editor.pid());
    EXPECT_EQ(AXObserverCreate(editor.pid(), ignore, none), kAXErrorFailure);
    // Neither failed creation has put anything into the output argument.
    EXPECT_FALSE(none);
}

TEST_F(SimAccessibilityTest, EditsPostAfterTheApplicationsDelayAndTerminationPostsDestroyedFirst) {
    // Notifications of this application are held back for 30 ms, and AXLayoutChanged is never
    // delivered.
    SimApp& slow = sim.desktop().launch(
        {.name = "Slow", .behaviour = {.notificationDelay = 30ms, .droppedNotifications = {"AXLayoutChanged"}}});
    SimElement& slowField = slow.addWindow({.frame = {0, 0, 300, 100}}).addTextField({.frame = CGRect(0, 20, 300, 20)});
    AXObserver observer;
    ASSERT_EQ(AXObserverCreate(
                  slow.pid(),
                  [this](const AXObserver&, const AXUIElement& e, const std::string& n, const std::weak_ptr<void>&) {
                      received.push_back({n, e, Clock::now()});
                  },
                  observer),
              kAXErrorSuccess);
    // Registered on the application element, which also receives what happens to elements below
    // it, such as the text field.
    for (const char* n : {"AXValueChanged", "AXSelectedTextChanged", "AXLayoutChanged", "AXUIElementDestroyed"}) {
        AXObserverAddNotification(observer, slow.element(), n, {});
    }
    CFRunLoopAddSource(CFRunLoopGetMain(), AXObserverGetRunLoopSource(observer), kCFRunLoopDefaultMode);

    const auto start = Clock::now();
    slowField.text()->type("abc");
    runtime.runUntilIdle();
    // Running until idle does not bring the clock to the 30 ms, so the notifications are still
    // waiting. Advancing the clock releases them.
    EXPECT_TRUE(received.empty());
    runtime.advance(30ms);
    // Typing three characters in one call posts one value change followed by one selection change,
    // not a pair for each character.
    EXPECT_EQ(names(), (std::vector<std::string>{"AXValueChanged", "AXSelectedTextChanged"}));
    EXPECT_EQ(received.front().time - start, 30ms);
    EXPECT_EQ(received.front().element, slowField.element());

    received.clear();
    // Fetched while the application runs, to show that an object already held changes its answer
    // at termination.
    const auto kept = NSRunningApplication::runningApplication(slow.pid());
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->isTerminated());
    sim.desktop().terminate(slow);
    EXPECT_TRUE(kept->isTerminated());
    runtime.advance(30ms);
    // The destroyed notification still arrives after the process has ended, and with the same
    // delay.
    EXPECT_EQ(names(), (std::vector<std::string>{"AXUIElementDestroyed"}));
}

TEST_F(SimAccessibilityTest, TheTextModelAnswersOnTheGridMetric) {
    // Font size 10: cells 6 wide, lines 12.5 high; the field is 560 wide.
    SimTextModel& text = *field.text();
    EXPECT_EQ(text.text(), "Hello ");
    // The caret stands after the initial text, which has six characters.
    EXPECT_EQ(text.selection(), (CFRange{6, 0}));
    // Character 1 starts one cell to the right of the field's edge: 120 + 6 = 126. The caret after
    // six characters is at 120 + 36 = 156 and has no width.
    EXPECT_EQ(text.characterBox(1), CGRect(126, 150, 6, 12.5));
    EXPECT_EQ(text.caretRect(), CGRect(156, 150, 0, 12.5));
    text.insert("w\xE4\xB8\xAD\nx");  // a wide character, then a line break
    // Offsets are now w at 6, the wide character at 7, the line break at 8 and x at 9. The wide
    // one starts at 120 + 7 × 6 = 162 and takes two cells, 12.
    EXPECT_EQ(text.characterBox(7), CGRect(162, 150, 12, 12.5));
    // The first character after the break returns to the left edge, one line height lower: 150 +
    // 12.5 = 162.5.
    EXPECT_EQ(text.characterBox(9), CGRect(120, 162.5, 6, 12.5));

    CFType value;
    ASSERT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityInsertionPointLineNumberAttribute, value),
              kAXErrorSuccess);
    EXPECT_EQ(value, CFType(std::int64_t{1}));
    ASSERT_EQ(AXUIElementCopyParameterizedAttributeValue(
                  field.element(), NSAccessibilityBoundsForRangeParameterizedAttribute, AXValue(CFRange{0, 2}), value),
              kAXErrorSuccess);
    EXPECT_EQ(AXValueGetValue<CGRect>(*value.axValue()), CGRect(120, 150, 12, 12.5));
    ASSERT_EQ(AXUIElementCopyParameterizedAttributeValue(
                  field.element(), NSAccessibilityStringForRangeParameterizedAttribute, AXValue(CFRange{6, 2}), value),
              kAXErrorSuccess);
    // The range counts characters, not UTF-8 bytes: a length of 2 covers the w and the wide
    // character, which takes three bytes in the string.
    EXPECT_EQ(value, CFType("w\xE4\xB8\xAD"));
    ASSERT_EQ(AXUIElementCopyParameterizedAttributeValue(
                  field.element(), NSAccessibilityRangeForLineParameterizedAttribute, CFType(1), value),
              kAXErrorSuccess);
    EXPECT_EQ(AXValueGetValue<CFRange>(*value.axValue()), (CFRange{9, 1}));
    // The text is 10 long and this range would end at 13. It is refused, not cut to fit.
    EXPECT_EQ(AXUIElementCopyParameterizedAttributeValue(
                  field.element(), NSAccessibilityStringForRangeParameterizedAttribute, AXValue(CFRange{8, 5}), value),
              kAXErrorIllegalArgument);

    // Wrapping at the field's width: 560 / 6 = 93 cells a line, broken after the last space.
    text.setText(std::string(90, 'a') + " bbbbbb");
    ASSERT_EQ(AXUIElementCopyParameterizedAttributeValue(
                  field.element(), NSAccessibilityRangeForLineParameterizedAttribute, CFType(1), value),
              kAXErrorSuccess);
    EXPECT_EQ(AXValueGetValue<CFRange>(*value.axValue()), (CFRange{91, 6}));

    // Removes the last b, which shows that setText leaves the caret at the end of the text.
    text.deleteBackward();
    EXPECT_EQ(text.text(), std::string(90, 'a') + " bbbbb");
}

TEST_F(SimAccessibilityTest, SecureFieldsAnswerNoValueAndLoneSurrogatesBecomeReplacementCharacters) {
    SimElement& password = window.addSecureField({.frame = CGRect(120, 460, 200, 20), .text = "hunter2"});
    CFType value;
    // The attribute is reported as unsupported, so the text is not given out; the subrole is what
    // tells a client that the field is secure.
    EXPECT_EQ(AXUIElementCopyAttributeValue(password.element(), NSAccessibilityValueAttribute, value),
              kAXErrorAttributeUnsupported);
    ASSERT_EQ(AXUIElementCopyAttributeValue(password.element(), NSAccessibilitySubroleAttribute, value),
              kAXErrorSuccess);
    EXPECT_EQ(value, CFType(NSAccessibilitySecureTextFieldSubrole));

    // A high surrogate without its partner has no UTF-8 form. The read replaces it with U+FFFD,
    // the bytes EF BF BD, and still succeeds.
    field.text()->setUtf16Text(std::u16string(u"a") + char16_t(0xD800) + u"b");
    ASSERT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityValueAttribute, value), kAXErrorSuccess);
    // The literal is split because a hex escape takes every hex digit that follows, and the b
    // would become part of it.
    EXPECT_EQ(value, CFType("a\xEF\xBF\xBD"
                            "b"));
}

TEST_F(SimAccessibilityTest, WebContentCanWaitForTheEnhancedInterface) {
    SimApp& chrome = sim.desktop().launch({.bundleIdentifier = "com.google.Chrome",
                                           .name = "Chrome",
                                           .behaviour = {.webContentNeedsEnhancedInterface = true}});
    SimElement& page = chrome.addWindow({.frame = {0, 0, 800, 600}}).addWebArea("https://example.com/");
    // The field is in the tree from the start, but the web area shows no children until the
    // attribute is set.
    page.addTextField({});
    CFType value;
    ASSERT_EQ(AXUIElementCopyAttributeValue(page.element(), NSAccessibilityChildrenAttribute, value), kAXErrorSuccess);
    EXPECT_TRUE(value.array()->empty());
    // Set on the application element, not on the web area whose children it reveals.
    ASSERT_EQ(AXUIElementSetAttributeValue(chrome.element(), kAXManualAccessibilityAttribute, true), kAXErrorSuccess);
    ASSERT_EQ(AXUIElementCopyAttributeValue(page.element(), NSAccessibilityChildrenAttribute, value), kAXErrorSuccess);
    EXPECT_EQ(value.array()->size(), 1u);
}

TEST_F(SimAccessibilityTest, TheVisibleRangeFollowsScrolling) {
    // 300 high at 12.5 a line: 24 lines show.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line\n";
    field.text()->setText(text);
    CFType value;
    ASSERT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityVisibleCharacterRangeAttribute, value),
              kAXErrorSuccess);
    // Each line is five characters with its break, so 24 lines make 120.
    EXPECT_EQ(AXValueGetValue<CFRange>(*value.axValue()), (CFRange{0, 120}));
    field.text()->scrollToLine(10);
    ASSERT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityVisibleCharacterRangeAttribute, value),
              kAXErrorSuccess);
    EXPECT_EQ(AXValueGetValue<CFRange>(*value.axValue()), (CFRange{50, 120}));
    // Boxes follow the scrolling too: the first visible character sits at the field's origin.
    EXPECT_EQ(field.text()->characterBox(50), CGRect(120, 150, 6, 12.5));
}

TEST_F(SimAccessibilityTest, ReleasesOffTheMainThreadAreCounted) {
    // Empties the shared log, so that releases made earlier do not enter the count.
    AXReleaseLog::clear();
    SerialExecutor reader("reader");
    // The closure owns the handle, so the handle is released where the reader's work runs and not
    // on the main thread.
    reader.enqueue([element = field.element()] { (void)element; });
    runtime.runUntilIdle();
    EXPECT_EQ(sim.desktop().releasesOffMain(), 1);
    { const AXUIElement onMain = field.element(); }
    // The block before this ends the second handle's life on the main thread, and the count stays
    // at 1.
    EXPECT_EQ(sim.desktop().releasesOffMain(), 1);
}

TEST_F(SimAccessibilityTest, WindowsPostTheirMovesAndRunningApplicationsActivate) {
    AXObserver observer = observe({{window.element(), NSAccessibilityWindowMovedNotification},
                                   {window.element(), NSAccessibilityWindowResizedNotification},
                                   {window.element(), NSAccessibilityWindowMiniaturizedNotification},
                                   {window.element(), NSAccessibilityWindowDeminiaturizedNotification},
                                   {editor.element(), NSAccessibilityApplicationActivatedNotification}});
    window.move({50, 60});
    window.resize({300, 200});
    window.minimize();
    // Minimizing a window that is already minimized posts nothing, and the same goes for restoring
    // it twice. Six calls therefore give four notifications.
    window.minimize();
    window.unminimize();
    window.unminimize();
    runtime.runUntilIdle();
    EXPECT_EQ(names(), (std::vector<std::string>{"AXWindowMoved", "AXWindowResized", "AXWindowMiniaturized",
                                                 "AXWindowDeminiaturized"}));
    CFType value;
    ASSERT_EQ(AXUIElementCopyAttributeValue(window.element(), NSAccessibilityPositionAttribute, value),
              kAXErrorSuccess);
    EXPECT_EQ(AXValueGetValue<CGPoint>(*value.axValue()), (CGPoint{50, 60}));

    const auto app = NSRunningApplication::runningApplication(editor.pid());
    ASSERT_TRUE(app);
    // Only asks for the activation; the notification is delivered once the runtime has run.
    EXPECT_TRUE(app->activate());
    runtime.runUntilIdle();
    EXPECT_EQ(names().back(), "AXApplicationActivated");
    EXPECT_EQ(sim.desktop().frontmostApplication(), editor.pid());
    sim.desktop().terminate(editor);
    // The object is still usable after the process has ended, but it reports that it can no longer
    // activate it.
    EXPECT_FALSE(app->activate());
}

}  // namespace
}  // namespace quillet::sim
