#include "settings/kit/markdown_escaping.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_test.h"
#include "platform/swiftui/inline_markdown.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "settings/kit/settings_rows.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

TEST(MarkdownEscapingTest, EveryAsciiPunctuationCharacterGetsABackslashAndTabsAndReturnsAReference) {
    std::string expected;
    const std::string punctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    for (const char c : punctuation) expected += std::string("\\") + c;
    EXPECT_EQ(markdownEscaped(punctuation), expected);
    // Letters, digits, spaces, line feeds and every non-ASCII byte stay as they are.
    const std::string plain = "Abc 123\n xyz “Mac” é 💻";
    EXPECT_EQ(markdownEscaped(plain), plain);
    EXPECT_EQ(markdownEscaped(""), "");
    // Tabs and carriage returns become character references.
    EXPECT_EQ(markdownEscaped("a\tb\r\nc"), "a&#9;b&#13;\nc");
}

// Names as other machines may send them: each must read back as written, with no link, no
// emphasis and no code font.
TEST(MarkdownEscapingTest, AnEscapedNameReadsBackAsWrittenWithoutMarkup) {
    const std::vector<std::string> names = {
        "[Open](https://example.com)",
        "<https://example.com>",
        "**Bold** and _italic_ and *star*",
        "`code` ``two``",
        "# Heading",
        "1. First",
        "- item",
        "> quote",
        "a\\b \\[not a link\\](x)",
        "&amp; &#65; &copy",
        "<b>tag</b>",
        "![image](https://example.com/i.png)",
        "Anna's MacBook Pro (2)",
        "~~gone~~ ---",
        "trailing backslash\\",
        // A line of its own: a tab or four spaces at its start would open a code block, and a
        // carriage return ends a line for the Markdown reader as a line feed does.
        "Office\n\tiMac",
        "Office\n    iMac",
        "Office\n  \t# iMac",
        "Office\r\tiMac",
        "Office\r# iMac",
        "Office\r\n    - iMac",
        "\tiMac\t",
    };
    const Font font = Font::body();
    for (const auto& name : names) {
        const NSAttributedString shown = inlineMarkdown("Last synced from " + markdownEscaped(name) + ".", font);
        EXPECT_EQ(shown.string(), "Last synced from " + name + ".") << name;
        for (const auto& run : shown.runs()) {
            EXPECT_EQ(run.attributes.count(NSAttributedString::NSLinkAttributeName), 0u) << name;
            EXPECT_EQ(run.attributes.count(NSAttributedString::NSFontAttributeName), 0u) << name;
        }
    }
}

class MarkdownEscapingRowTest : public sim::SimTest {};

TEST_F(MarkdownEscapingRowTest, ADescriptionCarryingAnEscapedNameShowsItLiterallyWithNoLink) {
    const std::string name = "[Open](https://example.com)";
    auto h = std::make_shared<NSHostingView>(
        AnyView(SettingRow{"Sync", "Synced from " + markdownEscaped(name) + ".", Text::verbatim("On")}));
    h->setFrame(CGRect(0, 0, 480, 80));
    h->update();
    ViewInspector inspector(*h);
    EXPECT_NO_THROW(inspector.find("Synced from " + name + "."));
    EXPECT_THROW(inspector.link("Open"), std::exception);
}

}  // namespace
}  // namespace quillet
