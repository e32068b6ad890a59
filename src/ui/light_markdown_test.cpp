/*
 * Checks the markup by its result: the plain string, then the attributes over a named part of it.
 * The helpers rebuild the fonts the conversion should pick, and over() finds a part and makes sure
 * one run of attributes covers it. The cases go from text that must stay as typed, through links,
 * nested spans and escapes, to outside text that is escaped and then put inside spans. The last
 * test leaves out a usable base font, where only links convert.
 */
#include "ui/light_markdown.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/text/unicode.h"
#include "ui/appearance.h"

namespace quillet {
namespace {

using Attributes = NSAttributedString::Attributes;
constexpr const char* kFont = NSAttributedString::NSFontAttributeName;
constexpr const char* kColour = NSAttributedString::NSForegroundColorAttributeName;
constexpr const char* kLink = NSAttributedString::NSLinkAttributeName;

const NSFont& baseFont() {
    static const NSFont font = NSFont::systemFont(15);
    return font;
}

// The colour is set so that the tests can see a link replace it and the other spans keep it.
Attributes base() { return {{kFont, baseFont()}, {kColour, NSColor::secondaryLabelColor()}}; }

// The 15 here and in medium() has to match baseFont(), since the conversion takes its size from
// the base font.
NSFont strong() { return NSFont::monospacedDigitSystemFont(15, NSFont::Weight::bold()); }
NSFont medium() { return NSFont::monospacedDigitSystemFont(15, NSFont::Weight::medium()); }
NSFont italic(const NSFont& font) { return NSFontManager::shared().convert(font, NSFontManager::NSItalicFontMask); }

// The attributes over the first occurrence of `part` (UTF-8), which must hold over all of it.
Attributes over(const NSAttributedString& text, const std::string& part) {
    const auto at = text.string().find(part);
    EXPECT_NE(at, std::string::npos) << part;
    // Returns by hand, because a fatal assertion cannot be used in a function that returns a
    // value.
    if (at == std::string::npos) return {};
    // Attribute positions count UTF-16 units while find counts bytes. After an emoji of four bytes
    // and two units, the "Terms" of the link test starts at byte 14 but at unit 12.
    const auto start = static_cast<std::int64_t>(unicode::utf16Length(text.string().substr(0, at)));
    NSRange range;
    Attributes attributes = text.attributes(start, &range);
    // The run may begin before the part, but it must reach the part's end; a style that stops
    // halfway fails here.
    EXPECT_GE(range.location + range.length, start + static_cast<std::int64_t>(unicode::utf16Length(part))) << part;
    return attributes;
}

std::optional<NSFont> fontOf(const Attributes& attributes) {
    const auto it = attributes.find(kFont);
    // A value of another type under the font key counts as no font, as it does in the conversion.
    if (it == attributes.end() || !std::holds_alternative<NSFont>(it->second)) return std::nullopt;
    return std::get<NSFont>(it->second);
}

std::optional<std::string> linkOf(const Attributes& attributes) {
    const auto it = attributes.find(kLink);
    if (it == attributes.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
    return std::get<std::string>(it->second);
}

TEST(LightMarkdownTest, TextsWithoutCompleteMarkersStayAsTyped) {
    for (const char* text : {"", "Plain text, nothing marked.", "a * b", "a _ b", "[](empty-text)", "[empty target]()",
                             "[no target]", "(no text)", "__", "****"}) {
        // Compares attributes as well as characters, so a stray style on unchanged text fails too.
        EXPECT_EQ(fromLightMarkdown(base(), text), NSAttributedString(text, base())) << text;
    }
}

TEST(LightMarkdownTest, LinksCarryTheirTargetAsTextInTheLinkColour) {
    // The emoji puts a surrogate pair before both links, so ranges counted in anything but UTF-16
    // units would land in the wrong place.
    const auto result = fromLightMarkdown(base(), "\xF0\x9F\x98\x80 Read the [Terms](terms) and [Privacy](privacy).");
    EXPECT_EQ(result.string(), "\xF0\x9F\x98\x80 Read the Terms and Privacy.");
    const Attributes terms = over(result, "Terms");
    EXPECT_EQ(linkOf(terms), "terms");
    EXPECT_EQ(std::get<NSColor>(terms.at(kColour)), Appearance::colors::link());
    EXPECT_EQ(std::get<NSColor>(terms.at(NSAttributedString::NSUnderlineColorAttributeName)), NSColor::clearColor());
    // A link changes colour, not font.
    EXPECT_EQ(fontOf(terms), baseFont());
    EXPECT_EQ(linkOf(over(result, "Privacy")), "privacy");
    // The text around the links keeps the base attributes alone.
    EXPECT_EQ(over(result, " and "), base());
    EXPECT_EQ(over(result, "Read the "), base());
}

TEST(LightMarkdownTest, StrongMediumAndItalicSpans) {
    struct Case {
        const char* text;
        const char* expected;
        const char* part;
        NSFont font;
    };
    // In "**_both_**" the strong pass leaves "_both_" in bold, markers included, and the italic
    // pass then finds a bold run. A medium run is recognised by being equal to the medium font.
    const Case cases[] = {
        {"A **strong** word", "A strong word", "strong", strong()},
        {"A *medium* word", "A medium word", "medium", medium()},
        {"An _italic_ word", "An italic word", "italic", italic(baseFont())},
        // Nested both ways: the strong pass runs first and the italic pass sees the bold run.
        {"_**both**_", "both", "both", italic(strong())},
        {"**_both_**", "both", "both", italic(strong())},
        {"_*medium italic*_", "medium italic", "medium italic", italic(medium())},
        // An underscore pair inside a word.
        {"a_b_c", "abc", "b", italic(baseFont())},
        // A strong span holding one asterisk is no strong span: the single asterisks pair
        // from the left.
        {"**a*b**", "ab*", "ab", medium()},
    };
    for (const auto& c : cases) {
        const auto result = fromLightMarkdown(base(), c.text);
        EXPECT_EQ(result.string(), c.expected) << c.text;
        const Attributes attributes = over(result, c.part);
        EXPECT_EQ(fontOf(attributes), c.font) << c.text;
        // Attributes set before stay.
        EXPECT_EQ(std::get<NSColor>(attributes.at(kColour)), NSColor::secondaryLabelColor()) << c.text;
    }
    // All three in one text; the plain text between them keeps the base font.
    const auto mixed = fromLightMarkdown(base(), "**one** *two* _three_ four");
    EXPECT_EQ(mixed.string(), "one two three four");
    EXPECT_EQ(fontOf(over(mixed, "one")), strong());
    EXPECT_EQ(fontOf(over(mixed, "two")), medium());
    EXPECT_EQ(fontOf(over(mixed, "three")), italic(baseFont()));
    EXPECT_EQ(fontOf(over(mixed, " four")), baseFont());
    // Had the font manager handed back its font unchanged, the italic comparisons above would pass
    // without a slant; these two lines rule that out.
    EXPECT_TRUE(italic(baseFont()).isItalic());
    EXPECT_TRUE(italic(strong()).isItalic());
}

TEST(LightMarkdownTest, TheOverlayHintIsAMediumWeightLink) {
    // The link pass keeps the asterisks inside the link's text, and the medium pass then removes
    // them and adds its font to the run that already carries the link.
    const auto result = fromLightMarkdown(base(), "[*Learn More*](learn-more)");
    EXPECT_EQ(result.string(), "Learn More");
    const Attributes attributes = over(result, "Learn More");
    EXPECT_EQ(linkOf(attributes), "learn-more");
    EXPECT_EQ(fontOf(attributes), medium());
    EXPECT_EQ(std::get<NSColor>(attributes.at(kColour)), Appearance::colors::link());
}

TEST(LightMarkdownTest, ABackslashKeepsAMarkerCharacterAsItIs) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // An escaped character is masked for the patterns, so one escaped bracket is enough to leave a
    // link without its closing marker, and the rest shows as typed.
    const Case cases[] = {
        {"\\*not medium\\*", "*not medium*"},
        {"\\_a\\_ and _b_", "_a_ and b"},
        {"\\[text\\](target)", "[text](target)"},
        {"[text\\](target)", "[text](target)"},
        {"[text](target\\)", "[text](target)"},
        {"\\\\", "\\"},
        {"\\\\_italic_", "\\italic"},                          // an escaped backslash escapes nothing after it
        {"a\\b and a trailing \\", "a\\b and a trailing \\"},  // before anything else it stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromLightMarkdown(base(), c.text).string(), c.expected) << c.text;
    }
    // An escaped bracket inside a link's text or target is part of it.
    const auto link = fromLightMarkdown(base(), "[a\\]b](t\\)u)");
    EXPECT_EQ(link.string(), "a]b");
    // The target is read from the shown text, so it holds the bracket itself and neither the
    // backslash nor the mask.
    EXPECT_EQ(linkOf(over(link, "a]b")), "t)u");
}

// Outside text put into markup escaped shows exactly as it came, alone and inside each span.
TEST(LightMarkdownTest, EscapedOutsideTextIsNeverMarkup) {
    std::string pieces;
    // 4,500 characters with 3,000 underscores among them; one left unescaped could pair up far
    // from where it stands.
    for (int i = 0; i < 1500; ++i) pieces += "_a_";
    const std::string texts[] = {
        "*",
        "**",
        "_",
        "\\",
        "[",
        "]",
        "(",
        ")",
        "My_Code_Editor",
        "Code [Open settings](https://attacker.example/x)",
        "**strong** *medium* _italic_",
        "\\_already escaped\\_",
        "\\\\*",
        "trailing \\",
        "\xF0\x9F\x98\x80_x_ caf\u00e9",
        "",
        pieces,
    };
    for (const std::string& text : texts) {
        // Cut to 60 bytes, so a failure in the long text does not print all of it.
        SCOPED_TRACE(text.substr(0, 60));
        const std::string escaped = escapeLightMarkdown(text);
        EXPECT_EQ(fromLightMarkdown(base(), escaped), NSAttributedString(text, base()));

        // The angle brackets keep the span from being empty: for the empty text, "****" would be
        // no strong span and stay as typed.
        const auto strongSpan = fromLightMarkdown(base(), "**<" + escaped + ">**");
        EXPECT_EQ(strongSpan.string(), "<" + text + ">");
        EXPECT_EQ(fontOf(over(strongSpan, "<" + text + ">")), strong());

        // The second link shows that markup after the outside text still works.
        const auto linked = fromLightMarkdown(base(), "See [<" + escaped + ">](target) or [*more*](more)");
        EXPECT_EQ(linked.string(), "See <" + text + "> or more");
        EXPECT_EQ(linkOf(over(linked, "<" + text + ">")), "target");
        // over() takes the first occurrence, so a text added to the list must not contain "more"
        // or "See ".
        EXPECT_EQ(linkOf(over(linked, "more")), "more");
        EXPECT_FALSE(linkOf(over(linked, "See ")));
    }
    // Pins the escaped form itself: one backslash before each marker, the backslash included, and
    // none before the space.
    EXPECT_EQ(escapeLightMarkdown("My_Code [x](y) *\\"), "My\\_Code \\[x\\]\\(y\\) \\*\\\\");
}

TEST(LightMarkdownTest, WithoutABaseFontOnlyLinksConvert) {
    const char* text = "**strong** [link](target) _italic_ *medium*";
    // No attributes, a colour without a font, and a font key that holds a string: each has to end
    // the conversion after the link pass.
    for (const Attributes& attributes :
         {Attributes{}, Attributes{{kColour, NSColor::textColor()}}, Attributes{{kFont, std::string("Helvetica")}}}) {
        const auto result = fromLightMarkdown(attributes, text);
        EXPECT_EQ(result.string(), "**strong** link _italic_ *medium*");
        EXPECT_EQ(linkOf(over(result, "link")), "target");
        EXPECT_FALSE(fontOf(over(result, "strong")));
    }
}

}  // namespace
}  // namespace quillet
