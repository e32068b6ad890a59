/*
 * Feeds texts to inlineMarkdown and compares two results: the string left once the marks are gone,
 * and its styled runs, which a helper turns into short tagged strings so that a failure prints
 * readably. A table holds one input per rule. A second test goes the longer way, through two texts
 * in a hosting view, and reads back the attributed strings that the view inspector finds.
 */
#include "platform/swiftui/inline_markdown.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

// The styled runs of a text: "italic:word", "bold:word", "code:word", "link:word>url".
std::vector<std::string> styled(const NSAttributedString& text) {
    // Entries follow the order of the runs, and a run with several styles adds one entry per
    // style: italic, bold, code, then link. A run whose font is neither italic, bold nor
    // fixed-pitch adds nothing for its font.
    std::vector<std::string> out;
    for (const auto& run : text.runs()) {
        // Run ranges index the UTF-16 form of the text, so the slice is cut there and converted
        // back to UTF-8 before it is compared.
        const std::string words = NSAttributedString::fromUtf16(text.substringWithRange(run.range)).string();
        if (auto it = run.attributes.find(NSAttributedString::NSFontAttributeName); it != run.attributes.end()) {
            const auto& font = std::get<NSFont>(it->second);
            if (font.fontDescriptor().symbolicTraits() & NSFontDescriptor::italicTrait)
                out.push_back("italic:" + words);
            if (font.weight() == NSFont::Weight::bold()) out.push_back("bold:" + words);
            if (font.isFixedPitch()) out.push_back("code:" + words);
        }
        if (auto it = run.attributes.find(NSAttributedString::NSLinkAttributeName); it != run.attributes.end()) {
            // The link is expected as a string; std::get throws on any other alternative, which
            // fails the test.
            out.push_back("link:" + words + ">" + std::get<std::string>(it->second));
        }
    }
    return out;
}

struct MarkdownCase {
    const char* name;
    const char* input;
    const char* shown;
    std::vector<std::string> runs;
};

// Rows with an empty run list check that the marks were taken as plain text: the shown string
// keeps them and no style was applied.
TEST(InlineMarkdown, ReadsInlineSyntaxOnlyInTable) {
    const std::vector<MarkdownCase> cases = {
        {"emphasis", "an *easy* one", "an easy one", {"italic:easy"}},
        {"strong", "a **bold** claim", "a bold claim", {"bold:bold"}},
        {"code", "press `Tab` now", "press Tab now", {"code:Tab"}},
        {"a link",
         "see [the guide](https://example.com/guide).",
         "see the guide.",
         {"link:the guide>https://example.com/guide"}},
        {"two paragraphs and a single line feed", "one\n\ntwo\nthree", "one\n\ntwo\nthree", {}},
        {"a heading mark at a line start", "# not a heading", "# not a heading", {}},
        {"a list mark at a line start", "- not a list\n1. nor this", "- not a list\n1. nor this", {}},
        {"a quote and a fence", "> quoted\n```", "> quoted\n```", {}},
        {"emphasis at a line start still counts", "*lead* word", "lead word", {"italic:lead"}},
        {"a malformed link stays plain text", "see [here](not a url)", "see [here](not a url)", {}},
        {"a relative link stays plain text", "see [here](/help)", "see [here](/help)", {}},
        {"a backslash-escaped bracket", "\\[not a link\\](https://x.y)", "[not a link](https://x.y)", {}},
        {"leading spaces are kept", "    indented", "    indented", {}},
        {"invalid UTF-8 is repaired, not dropped", "ok \xff end", "ok \xEF\xBF\xBD end", {}},
    };
    for (const auto& c : cases) {
        // The base font is a plain system font, so italic, bold or fixed pitch seen in a run comes
        // from the Markdown and not from the caller.
        const auto text = inlineMarkdown(c.input, Font::system(11));
        EXPECT_EQ(text.string(), c.shown) << c.name;
        EXPECT_EQ(styled(text), c.runs) << c.name;
    }
}

class TextKindsTest : public sim::SimTest {};

TEST_F(TextKindsTest, AVerbatimTitleIsNeverInterpretedAndALocalisedOneIs) {
    auto h = std::make_shared<NSHostingView>(VStack(
        HorizontalAlignment::leading, 4,
        {Text::verbatim("**Bold?** [x](https://example.com)"), Text::localized("**Bold** [x](https://example.com)")}));
    h->setFrame(CGRect(0, 0, 400, 100));
    h->update();
    ViewInspector inspector(*h);
    // The lookup is by shown text, so it is part of the check: the verbatim title is searched with
    // its marks, the localised one below as "Bold x", with the marks gone.
    const auto& verbatim = inspector.find("**Bold?** [x](https://example.com)");
    EXPECT_TRUE(styled(*verbatim.attributed).empty()) << inspector.dump();
    const auto& localized = inspector.find("Bold x");
    EXPECT_EQ(styled(*localized.attributed), (std::vector<std::string>{"bold:Bold", "link:x>https://example.com"}));
}

}  // namespace
}  // namespace quillet
