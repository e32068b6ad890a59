#include "accessibility/ax_ui_element_extension.h"

#include <gtest/gtest.h>

#include "accessibility/accessibility_constants.h"
#include "accessibility/app_categories.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_docs_page.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

namespace C = AccessibilityConstants;

AXTextMarker marker(std::uint8_t b) { return AXTextMarker{Bytes{b, 0, 0, 0}}; }

class ElementExtensionTest : public sim::SimTest {
protected:
    sim::SimApp& browser = sim.desktop().launch({.bundleIdentifier = "com.apple.Safari", .name = "Safari"});
    sim::SimWindow& window = browser.addWindow({.title = "Page", .frame = {0, 30, 1200, 800}});
};

TEST_F(ElementExtensionTest, TheWebAreaIsTheOutermostThatShowsAWebPage) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> urls;  // outermost first
        int expected;                                  // index into the areas made
    };
    const std::vector<Case> cases = {
        {"itself, https", {"https://example.com/"}, 0},
        {"inner without an address in two https pages", {"https://a.example/", "https://b.example/", std::nullopt}, 0},
        {"a file page outside does not replace", {"file:///tmp/page.html", "https://inner.example/"}, 1},
        {"http counts, a string address too", {"http://outer.example/", "about:blank"}, 0},
        {"nothing shows a web page: the innermost", {"ftp://x/", "about:blank"}, 1},
    };
    for (const auto& c : cases) {
        sim::SimElement* parent = &window.addScrollArea();
        std::vector<sim::SimElement*> areas;
        for (const auto& url : c.urls) {
            parent = &parent->addWebArea(url);
            areas.push_back(parent);
        }
        if (c.name == std::string("http counts, a string address too")) {
            areas[0]->setAttribute(NSAccessibilityURLAttribute, "http://outer.example/");
        }
        auto& field = areas.back()->addGroup().addTextField({.text = "x"});
        EXPECT_EQ(webArea(field.element()), areas[static_cast<std::size_t>(c.expected)]->element()) << c.name;
    }
    EXPECT_EQ(webArea(window.element()), std::nullopt);
}

TEST_F(ElementExtensionTest, TheDocsEditorIsFoundOnTheDocsHostInAnyCase) {
    struct Case {
        std::string url;
        bool found;
    };
    for (const auto& c : std::vector<Case>{{"https://WWW.DOCS.GOOGLE.COM/document/d/1", true},
                                           {"https://docs.google.com/document/d/1", true},
                                           {"https://docs.google.com.example/", false},
                                           {"https://www.www.docs.google.com/", false},
                                           {"http://exa mple.com:port/", false}}) {
        auto& area = window.addScrollArea().addWebArea(c.url);
        auto& editor =
            area.addGroup().addGroup().add({.role = NSAccessibilityGroupRole,
                                            .attributes = {{kAXDOMIdentifierAttribute, C::kDocumentEditorIdentifier}}});
        auto& field = editor.addTextArea({.text = "doc"});
        const auto found = googleDocsEditor(field.element());
        EXPECT_EQ(found.has_value(), c.found) << c.url;
        if (c.found) {
            EXPECT_EQ(*found, editor.element());
        }
    }
    // An address that does not parse gives no URL.
    auto& broken = window.addWebArea("http://exa mple.com:port/");
    EXPECT_EQ(webAreaURL(broken.element()), std::nullopt);
}

TEST_F(ElementExtensionTest, DepthBoundedSearches) {
    auto& root = window.addGroup();
    sim::SimElement* deepest = &root;
    for (int i = 0; i < 3000; ++i) deepest = &deepest->addGroup();
    deepest->add({.role = NSAccessibilityLayoutAreaRole});
    EXPECT_EQ(layoutArea(root.element(), 20), std::nullopt);
    EXPECT_EQ(layoutAreaSearchDepth(), 20);
    const auto chain = ancestors(deepest->element());
    EXPECT_EQ(chain.size(), 50u);
    EXPECT_EQ(chain.front(), deepest->element());

    auto& near = window.addGroup();
    auto& area = near.addGroup().add({.role = NSAccessibilityLayoutAreaRole});
    EXPECT_EQ(layoutArea(near.element(), 2), area.element());
    EXPECT_EQ(layoutArea(near.element(), 1), std::nullopt);
    EXPECT_EQ(firstDescendant(area.element(), 0, [](const AXUIElement&) { return true; }), area.element());
    EXPECT_EQ(firstDescendant(area.element(), -1, [](const AXUIElement&) { return true; }), std::nullopt);

    // A parent cycle ends at the bound, in every upward walk.
    auto& a = window.addGroup();
    auto& b = a.addGroup();
    a.setParent(b);
    EXPECT_EQ(ancestors(b.element()).size(), 50u);
    EXPECT_EQ(webArea(b.element()), std::nullopt);
    EXPECT_EQ(enclosingScrollArea(b.element()), std::nullopt);

    auto& scroll = window.addScrollArea();
    auto& inside = scroll.addGroup().addTextArea({});
    EXPECT_EQ(enclosingScrollArea(inside.element()), scroll.element());
}

TEST_F(ElementExtensionTest, MarkersAreOrderedByTheirIndexes) {
    auto& field = window.addTextArea({.text = "hello"});
    const AXTextMarkerRange range = AXTextMarkerRangeCreate(marker(1), marker(2));
    struct Case {
        std::optional<std::int64_t> start;
        std::optional<std::int64_t> end;
        bool swapped;
    };
    for (const auto& c : std::vector<Case>{{10, 3, true},
                                           {3, 10, false},
                                           {5, std::nullopt, true},
                                           {std::nullopt, std::nullopt, false},
                                           {0, std::nullopt, false}}) {
        auto& e = window.addTextArea({.text = "hello"});
        if (c.start) e.answerWith(kAXIndexForTextMarkerParameterizedAttribute, marker(1), *c.start);
        if (c.end) e.answerWith(kAXIndexForTextMarkerParameterizedAttribute, marker(2), *c.end);
        const auto [lower, higher] = orderedTextMarkers(e.element(), range);
        EXPECT_EQ(lower, c.swapped ? marker(2) : marker(1));
        EXPECT_EQ(higher, c.swapped ? marker(1) : marker(2));
    }

    field.answerWith(kAXIndexForTextMarkerParameterizedAttribute, marker(1), 7);
    field.answerWith(kAXTextMarkerNodeDebugDescriptionParameterizedAttribute, marker(1), "node");
    field.answerWith(kAXTextMarkerDebugDescriptionParameterizedAttribute, marker(1), "");
    EXPECT_EQ(textMarkerDebugDescription(field.element(), marker(1)), "index='7' nodeDebugDescription='node'");
    EXPECT_EQ(textMarkerDebugDescription(field.element(), marker(9)), "");

    field.answerWith(kAXSelectedTextMarkerRangeAttribute, range);
    EXPECT_EQ(selectedTextMarkerRange(field.element()), range);
    field.answerWith(kAXBoundsForTextMarkerRangeParameterizedAttribute, range, AXValue(CGRect(1, 2, 3, 4)));
    EXPECT_EQ(boundsForTextMarkerRange(field.element(), range), CGRect(1, 2, 3, 4));
    EXPECT_EQ(parameterizedStringValue(field.element(), NSAccessibilityStringForRangeParameterizedAttribute,
                                       AXValue(CFRange{1, 3})),
              "ell");
    EXPECT_EQ(parameterizedStringValue(field.element(), kAXIndexForTextMarkerParameterizedAttribute, marker(1)),
              std::nullopt);
}

TEST_F(ElementExtensionTest, TypedParameterizedReadersGiveOnlyAnswersOfTheirType) {
    auto& field = window.addTextArea({.text = "hello"});
    const AXTextMarkerRange range = AXTextMarkerRangeCreate(marker(1), marker(2));
    const char* attribute = kAXNextTextMarkerForTextMarkerParameterizedAttribute;
    const struct {
        CFType answer;
        bool string, marker, range, element;
    } cases[] = {
        {CFType("text"), true, false, false, false}, {CFType(marker(3)), false, true, false, false},
        {CFType(range), false, false, true, false},  {CFType(field.element()), false, false, false, true},
        {CFType(7), false, false, false, false},     {CFType(), false, false, false, false},
    };
    for (const auto& c : cases) {
        field.answerWith(attribute, marker(1), c.answer);
        const AXUIElement e = field.element();
        EXPECT_EQ(parameterizedStringValue(e, attribute, marker(1)).has_value(), c.string);
        EXPECT_EQ(parameterizedTextMarker(e, attribute, marker(1)).has_value(), c.marker);
        EXPECT_EQ(parameterizedTextMarkerRange(e, attribute, marker(1)).has_value(), c.range);
        EXPECT_EQ(parameterizedElement(e, attribute, marker(1)).has_value(), c.element);
    }
    field.answerWith(attribute, marker(1), marker(3));
    EXPECT_EQ(parameterizedValue<AXTextMarker>(field.element(), attribute, marker(1)), marker(3));
    field.failRead(attribute, kAXErrorCannotComplete);
    EXPECT_EQ(parameterizedTextMarker(field.element(), attribute, marker(1)), std::nullopt);
}

TEST_F(ElementExtensionTest, TypedReadersTreatWrongKindsAsAbsent) {
    auto& field = window.addTextField({.frame = CGRect(10, 40, 200, 20), .text = "abc", .fontSize = 10});
    EXPECT_EQ(role(field.element()), NSAccessibilityTextFieldRole);
    EXPECT_EQ(stringValue(field.element()), "abc");
    EXPECT_EQ(numberOfCharacters(field.element()), 3);
    EXPECT_EQ(selectedTextRange(field.element()), (CFRange{3, 0}));
    EXPECT_EQ(quillet::window(field.element()), window.element());
    EXPECT_EQ(windowID(field.element()), window.windowNumber());
    EXPECT_EQ(windowID(browser.element()), std::nullopt);
    EXPECT_EQ(boundsForRange(field.element(), AXValue(CFRange{0, 1})), CGRect(10, 40, 6, 12.5));
    EXPECT_EQ(rangeValue(AXValue(CGPoint{1, 2})), std::nullopt);

    field.answerWith(NSAccessibilitySelectedTextRangeAttribute, AXValue(CGPoint{1, 2}));
    field.answerWith(NSAccessibilityValueAttribute, CFType(std::int64_t{5}));
    field.answerWith(NSAccessibilityNumberOfCharactersAttribute, "3");
    field.answerWith(NSAccessibilityInsertionPointLineNumberAttribute, std::numeric_limits<double>::infinity());
    field.answerWith(NSAccessibilityParentAttribute, "not an element");
    field.answerWith(NSAccessibilityChildrenAttribute, CFArray{CFType("x"), CFType(1)});
    EXPECT_EQ(selectedTextRange(field.element()), std::nullopt);
    EXPECT_EQ(stringValue(field.element()), std::nullopt);
    EXPECT_EQ(numberOfCharacters(field.element()), std::nullopt);
    EXPECT_EQ(insertionPointLineNumber(field.element()), std::nullopt);
    EXPECT_EQ(ancestors(field.element()).size(), 1u);
    EXPECT_TRUE(children(field.element()).empty());

    // A process that quits between two calls.
    EXPECT_TRUE(role(window.element()));
    sim.desktop().terminate(browser);
    EXPECT_EQ(role(window.element()), std::nullopt);
    EXPECT_TRUE(children(window.element()).empty());
}

TEST_F(ElementExtensionTest, DocumentHelpersAndTheCaretIdentifier) {
    auto& grand = window.add({.role = NSAccessibilityGroupRole, .subrole = std::string(C::kDocumentEditorSubrole)});
    auto& parent = grand.add({.role = NSAccessibilityGroupRole,
                              .attributes = {{kAXDOMClassListAttribute, CFArray{"x", "docs-texteventtarget"}}}});
    auto& editor = parent.add(
        {.role = NSAccessibilityGroupRole, .attributes = {{kAXDOMIdentifierAttribute, C::kDocumentEditorIdentifier}}});
    auto& caret = editor.add(
        {.role = NSAccessibilityGroupRole, .attributes = {{kAXDOMIdentifierAttribute, C::kCaretIdentifier}}});
    EXPECT_EQ(listedSubroleGrandparent(editor.element()), grand.element());
    EXPECT_EQ(listedSubroleGrandparent(caret.element()), std::nullopt);
    EXPECT_TRUE(hasDocsClass(parent.element()));
    EXPECT_FALSE(hasDocsClass(editor.element()));
    EXPECT_EQ(documentEditorChild(parent.element()), editor.element());
    EXPECT_TRUE(hasCaretIdentifier(caret.element()));
    EXPECT_EQ(firstDescendantWithCaretIdentifier(grand.element(), 3), caret.element());
    EXPECT_EQ(firstDescendantWithCaretIdentifier(grand.element(), 2), std::nullopt);

    auto& area = parent.addWebArea("https://example.com/");
    auto& inArea = area.addGroup();
    EXPECT_EQ(parentWebArea(inArea.element()), area.element());
    EXPECT_EQ(parentWebArea(area.element()), std::nullopt);
    EXPECT_EQ(childrenOfAll({grand.element(), parent.element()}).size(), 3u);
}

sim::DocsPageNames docsSwitchNames() {
    return {.grandparentSubrole = C::kDocumentEditorSubrole,
            .accessibilitySwitchIdentifier = C::kDocsAccessibilitySwitchIdentifier,
            .textTargetFrameSubrole = C::kDocsTextTargetFrameSubrole,
            .textTargetFrameClasses = {"kix-frame", "docs-texteventtarget-iframe"}};
}

TEST_F(ElementExtensionTest, TheDocsSwitchBesideTheHiddenTextTarget) {
    const auto page = sim::addDocsPage(window, {.names = docsSwitchNames(), .accessibilitySupportOff = true});
    const auto parent = parentWithDocsRole(page.textTarget->element());
    ASSERT_TRUE(parent);
    const auto frame = grandparentWithDocsSubrole(*parent);
    ASSERT_EQ(frame, page.textTargetFrame->element());
    EXPECT_TRUE(hasDocsClassName(*frame));
    EXPECT_EQ(childWithDocsMarker(*frame), page.accessibilitySwitch->element());
    // The page-wide search finds the same switch from the page's own elements; the text target
    // lies in a page of its own, below which there is none.
    EXPECT_EQ(docsAccessibilitySwitch(page.field->element()), page.accessibilitySwitch->element());
    EXPECT_EQ(docsAccessibilitySwitch(page.textTarget->element()), std::nullopt);

    // Each step gives nothing off its shape.
    EXPECT_EQ(parentWithDocsRole(page.field->element()), std::nullopt);  // its parent is a group
    EXPECT_EQ(grandparentWithDocsSubrole(page.field->element()), std::nullopt);
    EXPECT_FALSE(hasDocsClassName(page.grandparent->element()));
    EXPECT_EQ(childWithDocsMarker(page.grandparent->element()), std::nullopt);
}

TEST_F(ElementExtensionTest, TheDocsClassNeedsATextBeginningWithDocs) {
    struct Case {
        std::optional<CFType> classes;
        bool expected;
    };
    const Case cases[] = {{std::nullopt, false},
                          {CFType(CFArray{}), false},
                          {CFType(CFArray{"x-docs", "DOCS-upper"}), false},
                          {CFType(CFArray{CFType(7), "docs"}), true},
                          {CFType("docs-not-a-list"), false}};
    for (const Case& c : cases) {
        auto& element = window.addGroup();
        if (c.classes) element.setAttribute(kAXDOMClassListAttribute, *c.classes);
        EXPECT_EQ(hasDocsClassName(element.element()), c.expected);
    }
}

TEST_F(ElementExtensionTest, TheDocsSwitchIsLookedForOnlyOnTheDocsHostAndNearTheTop) {
    struct Case {
        std::string url;
        int depthBelowPage;
        bool found;
    };
    const Case cases[] = {{"https://docs.google.com/document/d/1/edit", 1, true},
                          {"https://WWW.Docs.Google.com/document/d/1/edit", 4, true},
                          {"https://docs.google.com/document/d/1/edit", 5, false},
                          {"https://docs.google.com.example/", 1, false},
                          {"https://sheets.example/", 1, false}};
    for (const Case& c : cases) {
        auto& area = window.addScrollArea().addWebArea(c.url);
        sim::SimElement* parent = &area;
        for (int i = 1; i < c.depthBelowPage; ++i) parent = &parent->addGroup();
        auto& button = parent->add({.role = NSAccessibilityButtonRole,
                                    .attributes = {{C::kDocsMarkerAttribute, C::kDocsAccessibilitySwitchIdentifier}}});
        auto& field = area.addGroup().addTextArea({.text = "doc"});
        const auto found = docsAccessibilitySwitch(field.element());
        EXPECT_EQ(found.has_value(), c.found) << c.url << " " << c.depthBelowPage;
        if (c.found) {
            EXPECT_EQ(*found, button.element());
        }
    }
    // Outside any page.
    EXPECT_EQ(docsAccessibilitySwitch(window.element()), std::nullopt);
}

TEST_F(ElementExtensionTest, AWindowsWebAreasFromItsScrollAreasElseFromTheElementAtItsCentre) {
    auto& page = window.addScrollArea(CGRect(0, 60, 1200, 770)).addWebArea("https://a.example/");
    EXPECT_EQ(webAreas(window.element()), std::vector<AXUIElement>{page.element()});

    auto& other = browser.addWindow({.title = "Other", .frame = {100, 100, 400, 300}});
    auto& outer =
        other.addGroup(CGRect(100, 100, 400, 300)).addWebArea("https://b.example/", CGRect(100, 100, 400, 300));
    outer.addGroup(CGRect(200, 200, 100, 100));
    EXPECT_EQ(webAreas(other.element()), std::vector<AXUIElement>{outer.element()});
    EXPECT_EQ(webAreas(other.element(), 5, 5), std::vector<AXUIElement>{outer.element()});
    EXPECT_TRUE(webAreas(other.element(), -50, 5).empty());
}

TEST(AppCategories, TablesMatchExactly) {
    struct Case {
        const StringSetMap& table;
        const char* key;
        bool present;
    };
    const std::vector<Case> cases = {
        {roleRestrictedApplications(), "com.apple.mail", true},
        {roleRestrictedApplications(), "com.apple.Mail", false},
        {excludedIdentifiersByApplication(), "com.apple.mail", true},
        {excludedIdentifiersByApplication(), "com.apple.Mail", false},
        {roleRestrictedDomains(), "mail.google.com", true},
        {roleRestrictedDomains(), "www.mail.google.com", false},
        {roleRestrictedDomains(), "Mail.google.com", false},
        {roleRestrictedApplications(), "com.raycast.macos.internal", true},
        {roleRestrictedApplications(), "com.raycast.macos.beta", false},
        {classRestrictedApplications(), "com.readdle.SparkDesktop", true},
        {classRestrictedApplications(), "com.readdle.SparkDesktop-setapp", true},
        {classRestrictedApplications(), "com.readdle.sparkdesktop", false},
        {excludedClassesByApplication(), "org.chromium.Chromium", true},
        {ancestorIdentifierRestrictedApplications(), "com.exafunction.windsurf", true},
        {ancestorIdentifierRestrictedApplications(), "com.todesktop.230313mzl4w4u92", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup(c.table, c.key) != nullptr, c.present) << c.key;
    EXPECT_TRUE(mailClientBundleIdentifiers().contains("com.apple.mail"));
    EXPECT_FALSE(mailClientBundleIdentifiers().contains("com.apple.Mail"));
    EXPECT_FALSE(mailClientBundleIdentifiers().contains("com.raycast.macos"));
    EXPECT_TRUE(acceptedTextRoles().contains(webAreaRole));
    EXPECT_FALSE(acceptedTextRoles().contains("AXtextField"));
    EXPECT_TRUE(rejectedTextSubroles().contains("AXSecureTextField"));
    EXPECT_EQ(lookup(excludedIdentifiersByApplication(), "com.apple.mail")->size(), 4u);
    EXPECT_EQ(lookup(classRestrictedApplications(), "com.readdle.SparkDesktop")->size(), 3u);
    EXPECT_EQ(lookup(ancestorIdentifierRestrictedApplications(), "com.microsoft.VSCode")->size(), 2u);
    EXPECT_EQ(editorTextAreaClasses().size(), 3u);
    EXPECT_EQ(codeEditorFamilyBundleIdentifiers().size(), 4u);
    EXPECT_EQ(&acceptedTextRoles(), &acceptedTextRoles());
}

class MacOSVersionTest : public sim::SimTest {};

TEST_F(MacOSVersionTest, MailGetsNoSpecialTreatmentOn15) { EXPECT_FALSE(isMacOS14()); }

}  // namespace
}  // namespace quillet
