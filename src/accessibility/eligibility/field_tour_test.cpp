// A scripted desktop of mail clients, code editors, browsers and terminals: every field judged
// by the rules, signed and measured, and checked against the page's completion switches.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "accessibility/accessibility_constants.h"
#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/eligibility/completion_eligibility.h"
#include "completion/manager/completion_manager.h"
#include "fieldcontext/terminal_support.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_editor_pages.h"
#include "platform/sim/sim_test.h"
#include "platform/system/bundle.h"
#include "preferences/preference_observer.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

namespace C = AccessibilityConstants;
using Monitor = CompletionAccessibilityMonitor;

// Gives the test a simulated desktop on which each application under judgement is launched with
// one wide window, so a field's own frame and text decide the outcome rather than its window.
class FieldTourTest : public sim::SimTest {
protected:
    // The identifier doubles as the application's name. The test calls this once per identifier
    // and keeps the returned window when it needs several fields in one application, as for mail
    // and the terminal.
    sim::SimWindow& windowOf(const std::string& bundleIdentifier) {
        auto& app = sim.desktop().launch({.bundleIdentifier = bundleIdentifier, .name = bundleIdentifier});
        return app.addWindow({.title = "Window", .frame = {0, 30, 1200, 800}});
    }
};

TEST_F(FieldTourTest, EveryFieldIsJudgedSignedAndMeasured) {
    // The mode is reached through a shared accessor, so a value set earlier in the process could
    // otherwise sway the two terminal rows.
    TS::terminalCompletionMode().reset();
    AppOverridesStore store{nullptr};
    AppOverrides off;
    off.completionsDisabled = true;
    // The entry is keyed by "app:" plus the bundle identifier and names no host, so the Safari row
    // is expected to be off because of the application and not because of example.com.
    store.setOverrides("app:com.apple.Safari", off);
    const auto manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    // The switches are checked against this test's store, the one that also goes to the size
    // check. The own bundle identifier is passed in because the last row expects completions off
    // there without any stored override.
    const EligibilitySources sources{
        .overridesStore = &store, .batteryPowerManager = nullptr, .ownBundleIdentifier = kBundleIdentifier};

    auto& mail = windowOf("com.apple.mail");
    auto& mailBody = mail.addTextArea({.frame = CGRect{0, 100, 600, 300},
                                       .text = "ab",
                                       .attributes = {{NSAccessibilityIdentifierAttribute, CFType("message-body")}}});
    auto& mailTo = mail.addTextField(
        {.frame = CGRect{0, 60, 600, 22},
         .text = "ann@example.com, bob",
         .attributes = {{NSAccessibilityIdentifierAttribute, CFType(C::kMailAddressFieldIdentifier)}}});

    // The page is built from the same constants the program uses for its names, so a renamed
    // constant changes the page and the expected signature together.
    const auto editor =
        sim::addCodeEditorPage(windowOf("com.microsoft.VSCode"),
                               {.names = {.workbenchIdentifier = C::kCodeEditorWorkbenchId,
                                          .editorRegionClass = C::kEditorRegionClass,
                                          .editorTextAreaClass = C::kEditorTextAreaClass,
                                          .textAreaContainerIdentifier = C::kEditorTextAreaContainerIdentifier,
                                          .chatPanelIdentifier = C::kCodeEditorChatPanelId,
                                          .chatInputClass = C::kCodeEditorChatInputClass,
                                          .composerIdentifier = C::kEditorFieldIdentifier}});
    editor.chatInput->text()->setText("ab");
    // The row expects "cls:", the chat input class and then "monaco". The signature therefore has
    // to leave out "focused", which comes and goes with the focus, and must not follow the order
    // in which the classes are listed here.
    editor.chatInput->setAttribute(kAXDOMClassListAttribute,
                                   sim::domClasses({"monaco", C::kCodeEditorChatInputClass, "focused"}));
    // This is the same two-letter text as in the chat input, so the length of the text cannot
    // explain why the chat input is expected to pass the size check and this field is not.
    editor.plainField->text()->setText("ab");

    const auto webMail = sim::addWebMailPage(windowOf("com.google.Chrome"), {.url = "https://mail.google.com/mail/"});
    webMail.body->text()->setText("ab");
    auto& page = windowOf("com.apple.Safari").addWebArea("https://www.example.com/form");
    // The field carries both a class and an identifier, and the row expects "id:comment": the
    // identifier takes precedence over the class. At 100 by 20 it is also the narrowest field with
    // an explicit frame, and its row expects the size check to fail despite two words.
    auto& pageField = page.addTextArea({.frame = CGRect{0, 100, 100, 20},
                                        .text = "hi there",
                                        .attributes = {{kAXDOMClassListAttribute, sim::domClasses({"active"})},
                                                       {kAXDOMIdentifierAttribute, CFType("comment")}}});

    auto& terminal = windowOf("com.apple.Terminal");
    // Both terminal areas have the same frame, so only the text can separate them: this one ends
    // in a prompt sign followed by typed text, while the shell ends in plain command output.
    auto& agent = terminal.addTextArea({.frame = CGRect{0, 30, 800, 500}, .text = "output\n\u203A typed"});
    auto& shell = terminal.addTextArea(
        {.frame = CGRect{0, 30, 800, 500}, .text = "$ ls -la\ntotal 0\ndrwxr-xr-x  2 ann  staff  64 Jan  1 ."});
    auto& own = windowOf(kBundleIdentifier).addTextField({.frame = CGRect{0, 30, 600, 80}, .text = "two words"});

    // A row holds four separate expectations for one field. They need not agree: the mail address
    // field is not recognised yet passes the size check, and this program's own field passes it
    // although completions are off there.
    struct Case {
        const char* name;
        sim::SimElement* field;
        std::string bundleIdentifier;
        std::optional<std::string> host;
        bool recognised;
        std::optional<std::string> discriminator;
        bool passes;
        bool offForPage;
    };
    const std::vector<Case> cases = {
        {"mail body", &mailBody, "com.apple.mail", std::nullopt, true, "id:message-body", true, false},
        // Low but wide and with two words: the field evaluation's exclusion keeps it out, not the size.
        {"mail address field", &mailTo, "com.apple.mail", std::nullopt, false,
         std::string("id:") + C::kMailAddressFieldIdentifier, true, false},
        {"editor chat input", editor.chatInput, "com.microsoft.VSCode", std::nullopt, true,
         std::string("cls:") + C::kCodeEditorChatInputClass + " monaco", true, false},
        {"editor plain field", editor.plainField, "com.microsoft.VSCode", std::nullopt, false, std::nullopt, false,
         false},
        {"web mail body", webMail.body, "com.google.Chrome", C::kWebMailHost, true, "cls:editable", true, false},
        {"a page field in a switched-off browser", &pageField, "com.apple.Safari", "example.com", false, "id:comment",
         false, true},
        {"terminal at an agent prompt", &agent, "com.apple.Terminal", std::nullopt, false, std::nullopt, true, false},
        {"terminal at a shell", &shell, "com.apple.Terminal", std::nullopt, false, std::nullopt, false, false},
        {"this program's own field", &own, kBundleIdentifier, std::nullopt, false, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        const AXUIElement element = c.field->element();
        EXPECT_EQ(Monitor::isRecognizedEditorField(element, c.bundleIdentifier, c.host), c.recognised) << c.name;
        const auto signature = Monitor::fieldSignature(element, c.bundleIdentifier);
        // A missing signature is compared as nullopt, so a row can expect that a field has none.
        // The checks do not stop the test, and the row's name tells which field failed.
        EXPECT_EQ(signature ? std::optional(signature->discriminator) : std::nullopt, c.discriminator) << c.name;
        EXPECT_EQ(Monitor::passesSizeThresholds(element, store), c.passes) << c.name;
        EXPECT_EQ(isCompletionDisabledForAppAndDomain(*manager, c.bundleIdentifier, c.host, sources), c.offForPage)
            << c.name;
    }
}

}  // namespace
}  // namespace quillet
