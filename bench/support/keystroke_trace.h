// A typing trace for the keystroke benchmark: a fixed head (what stands before the field's
// text in every prompt) and the edits a user makes in the field, one prompt per keystroke.
//
// The file is JSON:
//   {"head": [{"name": "...", "lines": ["...", ...]}, ...],
//    "keystrokes": [{"type": "abc"}, {"backspace": 2}, {"caretBefore": "word"}, {"caretToEnd": true}]}
// The head's sections are their lines joined by line feeds, one blank line between sections,
// and a line feed at the end, so that the field's text starts a line of its own. "type" types
// each character of its text as one keystroke at the caret; "backspace" deletes that many
// characters before the caret, one keystroke each; "caretBefore" moves the caret in front of
// the first occurrence of its text (a click: one keystroke) and "caretToEnd" behind the last
// character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::bench {

struct KeystrokeTraceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct KeystrokeTrace {
    enum class Kind { character, backspace, caretMove };

    // The field after one keystroke: its whole text and the caret's byte offset in it.
    struct Step {
        Kind kind = Kind::character;
        std::string text;
        std::size_t caret = 0;
        bool fromModel = false;  // a character the model's greedy continuation typed
        std::string beforeCaret() const { return text.substr(0, caret); }
    };

    std::string head;
    // Step 0 is the empty field, whose prompt every row loads before its timing starts; each
    // later step is one keystroke.
    std::vector<Step> steps;

    // The prompt of a step: the head, then the field's text before the caret.
    std::string prompt(std::size_t step) const { return head + steps.at(step).beforeCaret(); }
    std::size_t keystrokeCount() const { return steps.empty() ? 0 : steps.size() - 1; }

    // Throws KeystrokeTraceError for a file that cannot be read or parsed, an unknown
    // keystroke, a backspace with nothing before the caret, or a caret anchor the text lacks.
    static KeystrokeTrace parse(const std::string& json);
    static KeystrokeTrace load(const std::filesystem::path& path);

    // The resolved steps as JSON and back, for the cache of a derived trace; fromSteps throws
    // KeystrokeTraceError for text that is not such a file.
    std::string stepsJson() const;
    static KeystrokeTrace fromSteps(const std::string& json);

    std::size_t modelTypedCount() const;
};

// The trace typed `times` times into one field: each repetition types the trace's keystrokes
// again behind the text the one before left, its caret moves and corrections within its own
// text. Throws KeystrokeTraceError for fewer than one time or a trace whose last caret is not
// at the end of its text.
KeystrokeTrace repeated(const KeystrokeTrace& trace, int times);

// The model's greedy continuation of a prompt, as text (possibly empty).
using Continuation = std::function<std::string(const std::string& prompt)>;

// A trace that follows the model: walking `trace` keystroke by keystroke, a share of its
// character keystrokes (drawn with the seed) types the first character of the continuation of
// the prompt at that point instead of the trace's own; corrections and caret moves stay. A
// backspace deletes one character before the caret, a caret move goes behind as many
// characters as the trace's caret has before it. A continuation that starts with a control
// character, or none, leaves the trace's character. Deterministic for a continuation and seed.
KeystrokeTrace followingTrace(const KeystrokeTrace& trace, double share, std::uint64_t seed,
                              const Continuation& continuation);

// Quotations typed as a person types them: the first ones, each a line, as the head of at least
// `headBytes` bytes, then the next ones typed one after another, a space between, until
// `typedCharacters` characters are typed, with a slip now and then (about one in `slipEvery`
// characters, drawn with the seed): a wrong letter, deleted at once, then the right one. Each
// quotation's white space is one space; quotations that are not plain printable ASCII of 20 to
// 300 characters are left out (a tab would be a shortcut in the field). Throws
// KeystrokeTraceError when the quotations do not fill the head and the typing.
KeystrokeTrace quotationTrace(const std::vector<std::string>& quotations, std::size_t headBytes,
                              std::size_t typedCharacters, std::size_t slipEvery, std::uint64_t seed);

}  // namespace quillet::bench
