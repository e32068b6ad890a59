#include <gtest/gtest.h>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "fieldcontext/typing_attributes_test_support.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/appkit/text/font_registry.h"

namespace quillet {
namespace {

using sim::ElementSpec;
using sim::SimElement;
using sim::SimTextStyle;
using testing_support::TypingAttributes;

class TypingAttributesAtCaretTest : public testing_support::TypingAttributesTest {
protected:
    static ElementSpec text(const char* attribute, const char* value) {
        return ElementSpec{.role = NSAccessibilityStaticTextRole, .attributes = {{attribute, value}}};
    }
    static ElementSpec closeButton() {
        return ElementSpec{.role = NSAccessibilityButtonRole, .subrole = NSAccessibilityCloseButtonSubrole};
    }
    static const SimTextStyle menlo12;
};

const SimTextStyle TypingAttributesAtCaretTest::menlo12{.fontName = "Menlo", .fontSize = 12};

TEST_F(TypingAttributesAtCaretTest, ZoomPercentages) {
    const struct {
        const char* text;
        std::optional<double> zoom;
    } cases[] = {
        {"125%", 1.25},         {"125 %", 1.25},        {" 50%", 0.5},          {"100.5%", 1.005},
        {"%", std::nullopt},    {" %", std::nullopt},   {"125", std::nullopt},  {"12a%", std::nullopt},
        {"%125", std::nullopt}, {"1,5%", std::nullopt}, {"inf%", std::nullopt}, {"nan%", std::nullopt},
        {"0%", std::nullopt},   {"-50%", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CursorAttributes::parseZoomPercentage(c.text), c.zoom) << c.text;
}

TEST_F(TypingAttributesAtCaretTest, PagesTakesTheFirstToolbarChildThatReadsAsAZoom) {
    auto& pages = launch("com.apple.iWork.Pages");
    auto& window = pages.addWindow({.title = "Doc", .frame = {100, 100, 700, 500}});
    window.add({.role = NSAccessibilityToolbarRole,
                .children = {text(NSAccessibilityValueAttribute, "Format"), text(NSAccessibilityValueAttribute, "%"),
                             text(NSAccessibilityValueAttribute, "12a%"), text(NSAccessibilityValueAttribute, "125 %"),
                             text(NSAccessibilityValueAttribute, "200%")}});
    auto& field = styledField(window, "Hello", menlo12);
    const auto attributes = typingAttributes(field, "com.apple.iWork.Pages");
    ASSERT_TRUE(attributes && attributes->font);
    EXPECT_EQ(attributes->font->fontName(), "Menlo");
    EXPECT_EQ(attributes->font->pointSize(), 15);  // 12 x 1.25

    // Another application is not zoomed, whatever its window holds.
    auto& other = launch("com.example.Writer");
    auto& otherWindow = other.addWindow({.title = "Doc", .frame = {100, 100, 700, 500}});
    otherWindow.add({.role = NSAccessibilityToolbarRole, .children = {text(NSAccessibilityValueAttribute, "200%")}});
    EXPECT_EQ(typingAttributes(styledField(otherWindow, "Hello", menlo12), "com.example.Writer")->font->pointSize(),
              12);
}

TEST_F(TypingAttributesAtCaretTest, LibreOfficesZoomSitsBeforeTheLastCloseButton) {
    auto& office = launch("org.libreoffice.script");
    auto& window = office.addWindow({.title = "Doc", .frame = {100, 100, 700, 500}});
    window.add({.role = NSAccessibilityGroupRole, .children = {text(NSAccessibilityValueAttribute, "150%")}});
    window.add(closeButton());
    window.add({.role = NSAccessibilityGroupRole,
                .children = {text(NSAccessibilityValueAttribute, "200%"), text(NSAccessibilityValueAttribute, "x")}});
    window.add(closeButton());
    auto& field = styledField(window, "Hello", menlo12);
    EXPECT_EQ(CursorAttributes::documentZoomFactor(field.element(), "org.libreoffice.script"), 2.0);
    EXPECT_EQ(typingAttributes(field, "org.libreoffice.script")->font->pointSize(), 24);

    auto& first = office.addWindow({.title = "Other", .frame = {100, 100, 700, 500}});
    first.add(closeButton());
    first.add({.role = NSAccessibilityGroupRole, .children = {text(NSAccessibilityValueAttribute, "150%")}});
    auto& unzoomed = styledField(first, "Hello", menlo12);
    EXPECT_FALSE(CursorAttributes::documentZoomFactor(unzoomed.element(), "org.libreoffice.script"));
    EXPECT_EQ(typingAttributes(unzoomed, "org.libreoffice.script")->font->pointSize(), 12);
}

TEST_F(TypingAttributesAtCaretTest, WordZoomCaretConversionAndDefaultFont) {
    auto& word = launch("com.microsoft.Word");
    auto& window = word.addWindow({.title = "Doc", .frame = {100, 100, 700, 500}});
    window.add({.role = NSAccessibilityGroupRole,
                .children = {text(NSAccessibilityTitleAttribute, "200%"), text(NSAccessibilityTitleAttribute, "150%"),
                             text(NSAccessibilityTitleAttribute, "Page 1")}});
    auto& field = styledField(window, "Hello", menlo12, CGRect(120, 150, 400, 200));
    EXPECT_EQ(CursorAttributes::wordZoomFactor(field.element()), 1.5);

    // The caret as Word reports it, in its own coordinates.
    const CGRect reported(40, 30, 2, 20);
    const auto bounds = boundsForRange(field.element(), AXValue(CFRange{0, 1}));
    ASSERT_TRUE(bounds);
    const double scale = 0.75 * 1.5;
    const CGRect expected(120 + scale * 40 + 2, 150 + scale * ((bounds->minY() + 3) - 30), scale * 2, scale * 20);
    EXPECT_EQ(CursorAttributes::wordCaretRect(field.element(), "com.microsoft.Word", reported), expected);
    // "Aptos" at 15 points (10 at 100 %); without Aptos, the system font of that size.
    const auto line = CursorAttributes::wordCaretLineRect(field.element(), "com.microsoft.Word", reported);
    ASSERT_TRUE(line);
    const NSFont aptos = NSFont::systemFont(15);
    EXPECT_DOUBLE_EQ(line->size.height, aptos.ascender() - aptos.descender() + aptos.leading());
    EXPECT_EQ(line->origin, expected.origin);

    // More than 20 points outside the field: rejected; within 20 points: kept.
    EXPECT_FALSE(CursorAttributes::wordCaretRect(field.element(), "com.microsoft.Word", CGRect(500, 30, 2, 20)));
    EXPECT_TRUE(CursorAttributes::wordCaretRect(field.element(), "com.microsoft.Word", CGRect(370, 30, 2, 20)));
    // Any other application: nothing is read at all.
    EXPECT_FALSE(CursorAttributes::wordCaretRect(field.element(), "com.microsoft.Word2", reported));

    // The default font keeps the colour and adds Aptos at the zoom.
    const NSColor red = NSColor::srgbRed(1, 0, 0, 1);
    const auto defaulted =
        CursorAttributes::wordDefaultTypingAttributes(TypingAttributes{std::nullopt, red}, field.element());
    ASSERT_TRUE(defaulted && defaulted->font);
    EXPECT_EQ(defaulted->font->pointSize(), 15);
    EXPECT_EQ(defaulted->textColor, red);
    // The whole chain on a field that reports a colour but no font: Word's default at the zoom.
    auto& unstyled = styledField(window, "Hi", SimTextStyle{.color = CGColor::srgb(1, 0, 0, 1)});
    const auto chained = typingAttributes(unstyled, "com.microsoft.Word");
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->font, NSFont::systemFont(15));
    EXPECT_EQ(chained->textColor, red);
    // A reported font is zoomed like the iWork applications'.
    EXPECT_EQ(typingAttributes(field, "com.microsoft.Word")->font->pointSize(), 18);

    const TypingAttributes withFont{NSFont::systemFont(9), std::nullopt};
    EXPECT_EQ(CursorAttributes::wordDefaultTypingAttributes(withFont, field.element()), withFont);
}

TEST_F(TypingAttributesAtCaretTest, WordsAptosFilesAreRegisteredOnceAndNoneOfThemIsCalledAptos) {
    const auto bundle = std::filesystem::path(sim.desktop().installApplication("com.microsoft.Word", "Microsoft Word"));
    const auto fonts = bundle / "Contents/Resources/DFonts";
    std::filesystem::create_directories(fonts);
    const auto pinned = std::filesystem::path(FontRegistry::systemFont().file).parent_path();
    std::filesystem::copy_file(pinned / "DejaVuSans.ttf", fonts / "Aptos.ttf");
    std::filesystem::copy_file(pinned / "DejaVuSans-Bold.ttf", fonts / "Aptos-Bold.ttf");
    std::filesystem::copy_file(pinned / "DejaVuSerif.ttf", fonts / "Calibri.ttf");

    const auto before = FontRegistry::registeredFiles();
    EXPECT_FALSE(CursorAttributes::registerWordFonts());
    const auto after = FontRegistry::registeredFiles();
    ASSERT_EQ(after.size(), before.size() + 2);
    for (std::size_t i = before.size(); i < after.size(); ++i) {
        EXPECT_TRUE(after[i].filename().string().starts_with("Aptos")) << after[i];
    }
    EXPECT_FALSE(NSFont::fontWithName("Aptos", 12));
    EXPECT_EQ(makeFont("Aptos", 12, NSFont::Weight::regular()), NSFont::systemFont(12));
    // Once per process: a second call registers nothing.
    EXPECT_FALSE(CursorAttributes::registerWordFonts());
    EXPECT_EQ(FontRegistry::registeredFiles().size(), after.size());
}

TEST_F(TypingAttributesAtCaretTest, TheTerminalsFontsAreThereByTheAliasTable) {
    // "SFMono-Regular" resolves, so no bundle is looked at.
    EXPECT_TRUE(registerTerminalFonts());
    EXPECT_FALSE(NSWorkspace::shared().urlForApplication("com.apple.Terminal"));
}

TEST_F(TypingAttributesAtCaretTest, EmojiFontsStepBackToTheTextFontBeforeThem) {
    auto& app = launch("com.example.Chat");
    auto& window = app.addWindow({.title = "Chat", .frame = {100, 100, 700, 500}});
    const SimTextStyle emoji{.fontName = ".AppleColorEmojiUI", .fontSize = 12};

    auto& alone = styledField(window, "\U0001F600", emoji);
    EXPECT_EQ(typingAttributes(alone, "com.example.Chat")->font->fontName(), ".AppleColorEmojiUI");

    // The whole text up to the caret: the look-back reads the characters before the emoji.
    const auto upToCaret = [](SimElement& field) {
        CFType out;
        const auto length = static_cast<std::int64_t>(field.text()->utf16().size());
        EXPECT_EQ(AXUIElementCopyParameterizedAttributeValue(
                      field.element(), NSAccessibilityAttributedStringForRangeParameterizedAttribute,
                      CFType(AXValue(CFRange{0, length})), out),
                  kAXErrorSuccess);
        return CursorAttributes::typingAttributesAtCaret(bridgedAttributedString(*out.getIf<AXAttributedString>()),
                                                         field.element(), std::nullopt, "com.example.Chat");
    };
    auto& mixed = styledField(window, "ab\U0001F600", menlo12);
    mixed.text()->setStyle(CFRange{2, 2}, emoji);
    EXPECT_EQ(upToCaret(mixed)->font->fontName(), "Menlo");

    // More than nine emoji units back: the emoji font stays.
    auto& far = styledField(window, "a\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", menlo12);
    far.text()->setStyle(CFRange{1, 10}, emoji);
    EXPECT_EQ(upToCaret(far)->font->fontName(), ".AppleColorEmojiUI");
}

TEST_F(TypingAttributesAtCaretTest, WeightFromTheStyleQueryAndColourFromTheForegroundAttribute) {
    auto& slack = launch("com.tinyspeck.slackmacgap");
    auto& window = slack.addWindow({.title = "Slack", .frame = {100, 100, 700, 500}});
    const CGColor blue = CGColor::srgb(0.1, 0.2, 0.9, 1);
    const struct {
        const char* name;
        int weight;
        bool withQuery;
        NSFont::Weight expected;
    } cases[] = {
        {"font_weight 700 is bold", 700, true, NSFont::Weight::bold()},
        {"font_weight 750 is no table entry", 750, true, NSFont::Weight::regular()},
        {"font_weight 300 is light", 300, true, NSFont::Weight::light()},
        {"no query, no weight", 700, false, NSFont::Weight::regular()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& field = styledField(window, "hi", SimTextStyle{.fontSize = 14, .weight = c.weight, .color = blue});
        const auto attributes = typingAttributes(field, "com.tinyspeck.slackmacgap", c.withQuery);
        ASSERT_TRUE(attributes && attributes->font);
        EXPECT_EQ(*attributes->font, NSFont::systemFont(14, c.expected));  // "Lato" exists nowhere
        EXPECT_EQ(attributes->textColor, NSColor::fromCGColor(blue));
    }
    // A style query does not override a reported name.
    auto& named = styledField(window, "hi", SimTextStyle{.fontName = "Menlo", .fontSize = 14, .weight = 700});
    EXPECT_EQ(typingAttributes(named, "com.tinyspeck.slackmacgap", true)->font->weight(), NSFont::Weight::regular());
}

TEST_F(TypingAttributesAtCaretTest, EmptyStringsMissingFontsAndMissingColours) {
    EXPECT_FALSE(CursorAttributes::typingAttributesAtCaret(NSAttributedString(), AXUIElement(), std::nullopt, "a"));
    const auto plain =
        CursorAttributes::typingAttributesAtCaret(NSAttributedString("x"), AXUIElement(), std::nullopt, "a");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->font);
    EXPECT_FALSE(plain->textColor);

    auto& app = launch("com.example.Editor");
    auto& window = app.addWindow({.title = "Doc", .frame = {100, 100, 700, 500}});
    auto& field = styledField(window, "", menlo12);
    EXPECT_FALSE(typingAttributes(field, "com.example.Editor"));  // nothing before the caret

    const std::vector<AXUIElement> none;
    EXPECT_FALSE(CursorAttributes::firstChildWithRole(NSAccessibilityToolbarRole, none));
}

}  // namespace
}  // namespace quillet
