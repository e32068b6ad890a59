#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "accessibility/accessibility_constants.h"
#include "accessibility/app_categories.h"
#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/field_rule_settings.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_editor_pages.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

namespace C = AccessibilityConstants;
using Monitor = CompletionAccessibilityMonitor;

constexpr const char kVSCode[] = "com.microsoft.VSCode";

sim::CodeEditorPageNames editorNames() {
    return {.workbenchIdentifier = C::kCodeEditorWorkbenchId,
            .editorRegionClass = C::kEditorRegionClass,
            .editorTextAreaClass = C::kEditorTextAreaClass,
            .textAreaContainerIdentifier = C::kEditorTextAreaContainerIdentifier,
            .chatPanelIdentifier = C::kCodeEditorChatPanelId,
            .chatInputClass = C::kCodeEditorChatInputClass,
            .composerIdentifier = C::kEditorFieldIdentifier};
}

class FieldRulesTest : public sim::SimTest {
protected:
    sim::SimWindow& windowOf(const std::string& bundleIdentifier) {
        auto& app = sim.desktop().launch({.bundleIdentifier = bundleIdentifier, .name = bundleIdentifier});
        return app.addWindow({.title = "Window", .frame = {0, 30, 1200, 800}});
    }

    sim::CodeEditorPage editorPage(const std::string& bundleIdentifier, sim::CodeEditorPageSpec shape = {}) {
        shape.names = editorNames();
        return sim::addCodeEditorPage(windowOf(bundleIdentifier), shape);
    }
};

// The text-area rule's switch on for the scope, then back to its default.
struct TextAreaRuleOn {
    TextAreaRuleOn() { textAreaEditorRuleSetting().setValue(true); }
    ~TextAreaRuleOn() { textAreaEditorRuleSetting().reset(); }
};

TEST_F(FieldRulesTest, SignaturesTakeTheStateFreeClassesSortedElseAnIdentifier) {
    struct Case {
        const char* name;
        std::optional<CFType> classes;
        std::optional<CFType> domIdentifier;
        std::optional<CFType> accessibilityIdentifier;
        std::optional<std::string> discriminator;  // none: no signature
    };
    const std::vector<Case> cases = {
        {"state classes only, page id", sim::domClasses({"focused", "visible"}), "composer", "acc", "id:composer"},
        {"state classes only, accessibility id", sim::domClasses({"focused", "visible"}), std::nullopt, "acc-7",
         "id:acc-7"},
        {"state classes only, no id", sim::domClasses({"focused", "visible"}), std::nullopt, std::nullopt,
         std::nullopt},
        {"b, a and focused", sim::domClasses({"b", "a", "focused"}), "ignored", std::nullopt, "cls:a b"},
        {"a repeated class counts once", sim::domClasses({"x", "x", "active"}), std::nullopt, std::nullopt, "cls:x"},
        {"an empty page id does not fall back", std::nullopt, "", "acc", std::nullopt},
        {"a page id of another kind counts as absent", std::nullopt, CFType(7), "acc", "id:acc"},
        {"a class list with a number is no class list", CFType(CFArray{CFType("a"), CFType(3)}), "q", std::nullopt,
         "id:q"},
        {"a class list that is a string", CFType("a b"), std::nullopt, "acc", "id:acc"},
        {"an empty accessibility id", std::nullopt, std::nullopt, "", std::nullopt},
    };
    auto& window = windowOf("com.example.browser");
    for (const auto& c : cases) {
        std::map<std::string, CFType> attributes;
        if (c.classes) attributes[kAXDOMClassListAttribute] = *c.classes;
        if (c.domIdentifier) attributes[kAXDOMIdentifierAttribute] = *c.domIdentifier;
        if (c.accessibilityIdentifier) attributes[NSAccessibilityIdentifierAttribute] = *c.accessibilityIdentifier;
        auto& field = window.addTextArea({.text = "x", .attributes = attributes});
        const auto signature = Monitor::fieldSignature(field.element(), "com.example.browser");
        if (!c.discriminator) {
            EXPECT_FALSE(signature) << c.name;
            continue;
        }
        ASSERT_TRUE(signature) << c.name;
        EXPECT_EQ(*signature,
                  (StickyFieldSignature{"com.example.browser", NSAccessibilityTextAreaRole, *c.discriminator}))
            << c.name;
    }
}

TEST_F(FieldRulesTest, SignaturesOfElementsWithAndWithoutARoleDiffer) {
    auto& window = windowOf("com.example.browser");
    auto& field = window.addTextArea({.attributes = {{kAXDOMIdentifierAttribute, CFType("body")}}});
    auto& other = window.addTextArea({.attributes = {{kAXDOMIdentifierAttribute, CFType("body")}}});
    other.failRead(NSAccessibilityRoleAttribute, kAXErrorCannotComplete);
    const auto a = Monitor::fieldSignature(field.element(), "com.example.browser");
    const auto b = Monitor::fieldSignature(other.element(), "com.example.browser");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->role, std::nullopt);
    EXPECT_NE(*a, *b);
    EXPECT_NE(*a, *Monitor::fieldSignature(field.element(), "com.example.other"));
}

TEST_F(FieldRulesTest, TheCodeEditorRulesRecogniseTheirFieldsOnly) {
    const auto vscode = editorPage(kVSCode);
    const auto unknown = editorPage("com.example.editor");
    struct Case {
        const char* name;
        sim::SimElement* field;
        std::string bundleIdentifier;
        bool recognised;
        bool withTextAreaRule;
    };
    const std::vector<Case> cases = {
        {"chat input in the chat panel", vscode.chatInput, kVSCode, true, true},
        {"chat class outside the allowed containers", vscode.strayChatInput, kVSCode, false, false},
        {"the composer's page id", vscode.composer, kVSCode, true, true},
        {"the agent panel's field", vscode.agentField, kVSCode, true, true},
        {"a plain field", vscode.plainField, kVSCode, false, false},
        {"a text area with the editor class", vscode.editorTextArea, kVSCode, false, true},
        {"a text area in the text-area container", vscode.containedTextArea, kVSCode, false, true},
        {"another application, chat input", unknown.chatInput, "com.example.editor", false, false},
        {"another application, composer", unknown.composer, "com.example.editor", false, false},
        {"another application, agent field", unknown.agentField, "com.example.editor", false, false},
        {"another application, editor text area", unknown.editorTextArea, "com.example.editor", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Monitor::isRecognizedEditorField(c.field->element(), c.bundleIdentifier, std::nullopt), c.recognised)
            << c.name;
        TextAreaRuleOn on;
        EXPECT_EQ(Monitor::isRecognizedEditorField(c.field->element(), c.bundleIdentifier, std::nullopt),
                  c.withTextAreaRule)
            << c.name << ", text-area rule on";
    }
    EXPECT_FALSE(Monitor::isRecognizedEditorField(vscode.chatInput->element(), std::nullopt, std::nullopt))
        << "no bundle identifier, no application rule";
}

TEST_F(FieldRulesTest, TheClassRestrictionAnswersNoneFalseOrTrue) {
    const auto vscode = editorPage(kVSCode);
    auto& cursor = windowOf("com.todesktop.230313mzl4w4u92");
    auto& agentInput = cursor.addTextArea(
        {.attributes = {{kAXDOMClassListAttribute, sim::domClasses({"x", C::kAgentChatInputClass})}}});
    auto& unclassed = cursor.addTextArea({});
    auto& emptyClasses = cursor.addTextArea({.attributes = {{kAXDOMClassListAttribute, CFType(CFArray{})}}});
    EXPECT_EQ(Monitor::classRestrictionViolated(vscode.chatInput->element(), kVSCode), false);
    EXPECT_EQ(Monitor::classRestrictionViolated(vscode.strayChatInput->element(), kVSCode), true);
    EXPECT_EQ(Monitor::classRestrictionViolated(vscode.plainField->element(), kVSCode), true);
    EXPECT_EQ(Monitor::classRestrictionViolated(vscode.chatInput->element(), "com.example.editor"), std::nullopt);
    // No page ids are asked of this application: the class alone is enough.
    EXPECT_EQ(Monitor::classRestrictionViolated(agentInput.element(), "com.todesktop.230313mzl4w4u92"), false);
    EXPECT_EQ(Monitor::classRestrictionViolated(unclassed.element(), "com.todesktop.230313mzl4w4u92"), true);
    EXPECT_EQ(Monitor::classRestrictionViolated(emptyClasses.element(), "com.todesktop.230313mzl4w4u92"), true);
}

TEST_F(FieldRulesTest, TheAgentWalkLooksAtFiftyElementsAndTheExactDescription) {
    struct Case {
        int depth;
        std::string description;
        bool recognised;
    };
    const std::vector<Case> cases = {
        {1, "Codex", true},        {1, "Claude Code", true}, {49, "Codex", true},
        {50, "Codex", false},      {60, "Codex", false},     {1, "codex", false},
        {1, "CLAUDE CODE", false}, {1, "Codex ", false},     {1, "Agent", false},
    };
    for (const auto& c : cases) {
        const auto page = editorPage(kVSCode, {.agentPanelDescription = c.description, .agentFieldDepth = c.depth});
        EXPECT_EQ(Monitor::agentFieldParentWalk(page.agentField->element(), kVSCode), c.recognised)
            << c.depth << " " << c.description;
    }
}

TEST_F(FieldRulesTest, WalksStopAtFiftyElementsForEveryRule) {
    auto& window = windowOf(kVSCode);
    for (const int depth : {47, 48, 49, 60}) {
        // Field, `depth` groups, the marked ancestor: the 50th element at depth 48.
        auto& marked =
            window.add({.role = NSAccessibilityGroupRole,
                        .attributes = {{kAXDOMIdentifierAttribute, CFType(C::kEditorFieldIdentifier)},
                                       {kAXDOMClassListAttribute, sim::domClasses({C::kEditorRegionClass})}}});
        auto& field = sim::addElementChain(marked, depth).addTextArea({});
        const bool within = depth <= 48;
        EXPECT_EQ(Monitor::editorIdentifierAncestorWalk(field.element(), kVSCode), within) << depth;
        EXPECT_EQ(Monitor::editorClassAncestorWalk(field.element(), std::string(kVSCode)), within) << depth;
    }
}

TEST_F(FieldRulesTest, TheEditorRegionWalkNeedsACodeEditor) {
    const auto page = editorPage(kVSCode);
    EXPECT_TRUE(Monitor::editorClassAncestorWalk(page.editorTextArea->element(), std::string(kVSCode)));
    EXPECT_TRUE(Monitor::editorClassAncestorWalk(page.containedTextArea->element(), std::string(kVSCode)));
    EXPECT_FALSE(Monitor::editorClassAncestorWalk(page.chatInput->element(), std::string(kVSCode)));
    EXPECT_FALSE(Monitor::editorClassAncestorWalk(page.editorTextArea->element(), std::nullopt));
    EXPECT_FALSE(Monitor::editorClassAncestorWalk(page.editorTextArea->element(), std::string("com.example.editor")));
}

TEST_F(FieldRulesTest, MailClientsAndTheWebMailHostAcceptTheirRolesOnly) {
    auto& mail = windowOf("com.apple.mail");
    auto& body = mail.addTextArea({.text = "ab"});
    auto& to = mail.addTextField({.text = "ab"});
    auto& unreadable = mail.addTextArea({.text = "ab"});
    unreadable.failRead(NSAccessibilityRoleAttribute, kAXErrorCannotComplete);
    auto& raycast = windowOf("com.raycast.macos").addTextArea({.text = "ab"});
    auto& capitalised = windowOf("com.apple.Mail").addTextArea({.text = "ab"});
    const auto page = sim::addWebMailPage(windowOf("com.google.Chrome"), {.url = "https://mail.google.com/mail/u/0/"});

    struct Case {
        const char* name;
        sim::SimElement* field;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> host;
        bool recognised;
    };
    const std::vector<Case> cases = {
        {"mail body", &body, "com.apple.mail", std::nullopt, true},
        {"mail address field", &to, "com.apple.mail", std::nullopt, false},
        {"a role that cannot be read", &unreadable, "com.apple.mail", std::nullopt, false},
        {"role-restricted but no mail client", &raycast, "com.raycast.macos", std::nullopt, false},
        {"the mail identifier in other letter case", &capitalised, "com.apple.Mail", std::nullopt, false},
        {"web mail body", page.body, "com.google.Chrome", C::kWebMailHost, true},
        {"web mail subject", page.subject, "com.google.Chrome", C::kWebMailHost, false},
        {"web mail host with www.", page.body, "com.google.Chrome", std::string("www.") + C::kWebMailHost, false},
        {"web mail host in capitals", page.body, "com.google.Chrome", std::string("MAIL.GOOGLE.COM"), false},
        {"host without a bundle identifier", page.body, std::nullopt, C::kWebMailHost, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Monitor::isRecognizedEditorField(c.field->element(), c.bundleIdentifier, c.host), c.recognised)
            << c.name;
    }
    EXPECT_EQ(Monitor::roleRestrictionViolated(unreadable.element(), "com.apple.mail", roleRestrictedApplications()),
              true);
    EXPECT_EQ(Monitor::roleRestrictionViolated(body.element(), "com.example.app", roleRestrictedApplications()),
              std::nullopt);
}

TEST_F(FieldRulesTest, AnApplicationWithoutARuleCostsNoRead) {
    auto& app = sim.desktop().launch({.bundleIdentifier = "com.example.notes", .name = "Notes"});
    auto& window = app.addWindow({.title = "Notes", .frame = {0, 30, 800, 600}});
    auto& field = sim::addElementChain(window, 60).addTextArea({.text = "two words"});
    TextAreaRuleOn on;
    sim.desktop().clearReadCounts();
    EXPECT_FALSE(Monitor::isRecognizedEditorField(field.element(), std::string("com.example.notes"),
                                                  std::string("example.com")));
    EXPECT_FALSE(Monitor::editorClassAncestorWalk(field.element(), std::string("com.example.notes")));
    EXPECT_FALSE(Monitor::classRestrictionViolated(field.element(), "com.example.notes").has_value());
    EXPECT_EQ(sim.desktop().readCount(app.pid()), 0);

    // A rule that applies reads, and its walk stops at the limit.
    EXPECT_FALSE(Monitor::editorClassAncestorWalk(field.element(), std::string(kVSCode)));
    EXPECT_EQ(sim.desktop().readCount(app.pid(), NSAccessibilityParentAttribute), 49);
}

TEST_F(FieldRulesTest, TheFieldTextIsTheValueElseTheTextOfItsMarkerRange) {
    auto& window = windowOf("com.example.browser");
    const AXTextMarkerRange covering{AXTextMarker{Bytes{1}}, AXTextMarker{Bytes{9}}};
    struct Case {
        const char* name;
        std::optional<CFType> value;
        std::optional<CFType> markerText;  // answered for the covering range
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a value", CFType("hello"), CFType("marker text"), "hello"},
        {"an empty value, the marker text", CFType(""), CFType("marker text"), "marker text"},
        {"a value of another kind, the marker text", CFType(12), CFType("marker text"), "marker text"},
        {"no value, empty marker text", std::nullopt, CFType(""), std::nullopt},
        {"no value, marker text of another kind", std::nullopt, CFType(3), std::nullopt},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto& field = window.add({.role = NSAccessibilityTextAreaRole});
        if (c.value) field.answerWith(NSAccessibilityValueAttribute, *c.value);
        if (c.markerText) {
            field.answerWith(kAXTextMarkerRangeForUIElementParameterizedAttribute, CFType(field.element()),
                             CFType(covering));
            field.answerWith(kAXStringForTextMarkerRangeParameterizedAttribute, CFType(covering), *c.markerText);
        }
        EXPECT_EQ(Monitor::fieldTextForThresholds(field.element()), c.expected) << c.name;
    }
}

TEST_F(FieldRulesTest, TheMailSpecialCaseNeedsVersionFourteenAndTheMailApplication) {
    auto& mail = sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
    auto& other = sim.desktop().launch({.bundleIdentifier = "com.apple.Mail", .name = "Mail?"});
    EXPECT_EQ(isMailOnMacOS14(mail.pid()), isMacOS14());
    EXPECT_FALSE(isMailOnMacOS14(other.pid()));
    EXPECT_FALSE(isMailOnMacOS14(999999)) << "no such process";
}

TEST(NumberedChoiceLineTest, ABlankIndentedGlyphThenANumberedEntry) {
    const std::u16string padding(5000, u'x');
    struct Case {
        const char* name;
        std::u16string text;
        bool found;
    };
    const std::vector<Case> cases = {
        {"two spaces, glyph, 1.", u"Pick one\n  \u276F 1. Yes\n    2. No", true},
        {"a letter before the glyph", u"Pick one\n  a\u276F 1. Yes", false},
        {"tab and no-break space, two digits", u"\t\u276F\u00A012. Later", true},
        {"at the very start", u"\u276F 3. x", true},
        {"three digits", u"  \u276F 123. x", false},
        {"no space after the full stop", u"  \u276F 1.Yes", false},
        {"no space after the glyph", u"  \u276F1. Yes", false},
        {"no digit", u"  \u276F a. Yes", false},
        {"the line ends after the number", u"  \u276F 1.", false},
        {"a failing glyph after a good one", u"  \u276F 1. Yes\nx \u276F 2. No", true},
        {"a good glyph after a failing one on its line", u"x \u276F 1. \u276F 2. y", false},
        {"the chevron is no choice glyph", u"  \u203A 1. Yes", false},
        {"beyond the last 5000 units", u"  \u276F 1. Yes\n" + padding, false},
        // The window starts at the glyph, so the letter before it is outside the searched part.
        {"a letter cut off by the window", u"a\u276F 1. Yes" + std::u16string(4992, u'y'), true},
        {"empty", u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompletionAccessibilityMonitor::hasNumberedChoiceLine(c.text), c.found) << c.name;
    }
}

}  // namespace
}  // namespace quillet
