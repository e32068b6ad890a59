/*
 * Turns text with inline Markdown into an attributed string while keeping its lines and block
 * marks as written. inlineMarkdown repairs the UTF-8, splits the text into lines and parses each
 * one alone with cmark, after protectBlockStart has escaped what would open a block. Builder then
 * walks the parsed nodes and appends styled runs to the output. Since lines are parsed separately,
 * emphasis or a link cannot span a line break.
 */
#include "platform/swiftui/inline_markdown.h"

#include <cmark.h>

#include <cctype>
#include <memory>
#include <string>

#include "foundation/text/unicode.h"
#include "platform/net/url.h"

namespace quillet {

namespace {

// What the nodes around a piece of text add up to; an empty link means it is not in one.
struct Style {
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    std::string link;
};

// Only a destination with a scheme counts as a link, so a relative one such as docs/page.html does
// not.
bool isAbsoluteAddress(const std::string& destination) {
    const auto url = URL::string(destination, false);
    return url && url->scheme() && !url->scheme()->empty();
}

// The line with a backslash before what would make it a block, so that the parser sees a
// paragraph; the backslash itself is not shown.
std::string protectBlockStart(const std::string& line) {
    const std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) return line;
    const std::string rest = line.substr(at);
    const auto followedBySpace = [&](std::size_t n) { return rest.size() == n || rest[n] == ' ' || rest[n] == '\t'; };
    const auto escapeAt = [&](std::size_t n) { return line.substr(0, at + n) + "\\" + line.substr(at + n); };
    const char c = rest[0];
    if (c == '>') return escapeAt(0);
    if (c == '#') {
        std::size_t n = 0;
        while (n < rest.size() && rest[n] == '#') ++n;
        // A heading has at most six marks, then a space or the line's end, so #tag needs no
        // escape.
        if (n <= 6 && followedBySpace(n)) return escapeAt(0);
    }
    if ((c == '-' || c == '+' || c == '*') && followedBySpace(1)) return escapeAt(0);
    if (c == '-' || c == '*' || c == '_' || c == '=') {
        // A thematic break or an underline: three or more of one mark, spaces between.
        std::size_t marks = 0;
        bool only = true;
        for (const char r : rest) {
            if (r == c) {
                ++marks;
            } else if (r != ' ') {
                only = false;
            }
        }
        // Escapes --- and _ _ _ but not --a, where the letter has cleared only.
        if (only && marks >= 3) return escapeAt(0);
    }
    // Read as a fence, the line would become a code block node, which has no children, and walk
    // would show nothing of it.
    if (rest.starts_with("```") || rest.starts_with("~~~")) return escapeAt(0);
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    if (digits > 0 && digits <= 9 && digits < rest.size() && (rest[digits] == '.' || rest[digits] == ')') &&
        followedBySpace(digits + 1)) {
        // The backslash goes before the dot or bracket, giving 1\. for 1. at the start: Markdown
        // lets it escape punctuation only, and before the digit it would be shown.
        return escapeAt(digits);
    }
    return line;
}

// Holds a reference to the output, which must outlive the builder, and its own copy of the base
// font.
class Builder {
public:
    Builder(NSAttributedString& out, const Font& base) : out_(out), base_(base) {}

    void plain(const std::string& text) { out_.append(text, {}); }

    void walk(cmark_node* node, Style style) {
        for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
            visit(child, style);
        }
    }

private:
    // Sets a font only for emphasis, strong or code, and a colour only for links; plain text
    // carries no attributes and leaves both to whatever shows the string.
    void emit(const std::string& text, const Style& style) {
        if (text.empty()) return;
        NSAttributedString::Attributes attributes;
        if (style.emphasis || style.strong || style.code) {
            Font font = base_;
            if (style.code) font.design = Font::Design::monospaced;
            if (style.strong) font.weight = NSFont::Weight::bold();
            // Design and weight must be set on the Font before this conversion; italic is then
            // applied to the finished NSFont.
            NSFont ns = font.nsFont();
            if (style.emphasis) ns = NSFontManager::shared().convert(ns, NSFontManager::NSItalicFontMask);
            attributes[NSAttributedString::NSFontAttributeName] = ns;
        }
        if (!style.link.empty()) {
            attributes[NSAttributedString::NSLinkAttributeName] = style.link;
            attributes[NSAttributedString::NSForegroundColorAttributeName] = *NSColor::system("link");
        }
        out_.append(text, attributes);
    }

    static std::string literal(cmark_node* node) {
        const char* text = cmark_node_get_literal(node);
        return text ? std::string(text) : std::string();
    }

    // style is this call's own copy, so a change made by a case ends with the node. Cases that
    // break go on to the shared walk at the end; those that return have already emitted their
    // content, which would otherwise appear twice.
    void visit(cmark_node* node, Style style) {
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_HTML_INLINE:
                emit(literal(node), style);
                return;
            case CMARK_NODE_CODE: {
                Style code = style;
                code.code = true;
                emit(literal(node), code);
                return;
            }
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
                emit("\n", style);
                return;
            case CMARK_NODE_EMPH:
                style.emphasis = true;
                break;
            case CMARK_NODE_STRONG:
                style.strong = true;
                break;
            case CMARK_NODE_LINK: {
                const char* url = cmark_node_get_url(node);
                const std::string destination = url ? url : "";
                if (!isAbsoluteAddress(destination)) {
                    // Not a link: the text as written.
                    emit("[", style);
                    // Walking the children keeps markup between the brackets working: [**a**](b)
                    // shows the brackets and the destination as text, with a in bold.
                    walk(node, style);
                    emit("](" + destination + ")", style);
                    return;
                }
                style.link = destination;
                break;
            }
            case CMARK_NODE_IMAGE:
                // No image is made: the marks are put back around the description, so ![a](b)
                // reads the same in the output.
                emit("!", style);
                emit("[", style);
                walk(node, style);
                emit("](" + std::string(cmark_node_get_url(node) ? cmark_node_get_url(node) : "") + ")", style);
                return;
            default:
                break;
        }
        walk(node, style);
    }

    NSAttributedString& out_;
    Font base_;
};

}  // namespace

NSAttributedString inlineMarkdown(std::string_view input, const Font& baseFont) {
    const std::string text = unicode::repairUtf8(input);
    NSAttributedString out;
    Builder builder(out, baseFont);
    std::size_t start = 0;
    bool first = true;
    // start may equal the size. For an "a" followed by a newline, the second round sees an empty
    // line, adds the newline and leaves at the break below; empty input makes one round and adds
    // nothing.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (!first) builder.plain("\n");
        first = false;
        // Leading spaces are shown as written (the parser would drop them, or read an indented
        // code block).
        const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
        // On a line of spaces only, the search finds nothing and the minimum makes indent the
        // whole length, so the spaces are shown and nothing is left to parse.
        if (indent > 0) builder.plain(line.substr(0, indent));
        const std::string rest = protectBlockStart(line.substr(indent));
        if (!rest.empty()) {
            // Owns the whole parsed tree. The blocks walked below are borrowed from it, and their
            // text is copied into the output before it is freed.
            std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(
                cmark_parse_document(rest.data(), rest.size(), CMARK_OPT_DEFAULT), &cmark_node_free);
            if (document) {
                bool firstBlock = true;
                for (cmark_node* block = cmark_node_first_child(document.get()); block;
                     block = cmark_node_next(block)) {
                    // Should one line still give several blocks, a newline keeps their text apart.
                    if (!firstBlock) builder.plain("\n");
                    firstBlock = false;
                    builder.walk(block, {});
                }
            }
        }
        if (end >= text.size()) break;
        start = end + 1;
    }
    return out;
}

}  // namespace quillet
