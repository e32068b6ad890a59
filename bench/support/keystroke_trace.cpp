/*
 * Turns a script of keystrokes into a list of field states, each holding the whole text and the
 * caret's byte offset after one key. parse plays a JSON script from an empty field; stepsJson and
 * fromSteps write and read the finished states. The first step is the field before any key, so the
 * functions that derive traces start at index 1 and compare a step with the one before it.
 * repeated and followingTrace derive new traces from old ones, while quotationTrace writes a
 * script and sends it through parse. Bad input ends in a KeystrokeTraceError thrown by fail.
 */
#include "support/keystroke_trace.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "foundation/text/unicode.h"

namespace quillet::bench {

namespace {

using Json = nlohmann::json;

// Must not return: callers go on to use the value whose check has just failed, such as the null
// lines pointer in headText.
[[noreturn]] void fail(const std::string& what) { throw KeystrokeTraceError("keystroke trace: " + what); }

// Ends every line with a newline and puts a blank line between sections: sections of one line "a"
// and one line "b" give "a\n\nb\n".
std::string headText(const Json& sections) {
    if (!sections.is_array() || sections.empty()) fail("\"head\" must be a non-empty array of sections");
    std::string head;
    for (const Json& section : sections) {
        // The contains test comes first because operator[] on a const object must not be given a
        // missing key.
        const Json* lines = section.is_object() && section.contains("lines") ? &section["lines"] : nullptr;
        if (!lines || !lines->is_array()) fail("every head section needs an array of \"lines\"");
        if (!head.empty()) head += '\n';
        for (const Json& line : *lines) {
            if (!line.is_string()) fail("head lines must be strings");
            head += line.get<std::string>();
            head += '\n';
        }
    }
    return head;
}

}  // namespace

KeystrokeTrace KeystrokeTrace::parse(const std::string& json) {
    Json root;
    try {
        root = Json::parse(json);
    } catch (const Json::parse_error& e) {
        fail(std::string("not JSON: ") + e.what());
    }
    // value() below throws the library's own error on anything but an object. On an object, a
    // missing member becomes null and gets the message of its own check.
    if (!root.is_object()) fail("the top level must be an object");
    KeystrokeTrace trace;
    trace.head = headText(root.value("head", Json()));
    const Json keys = root.value("keystrokes", Json());
    if (!keys.is_array()) fail("\"keystrokes\" must be an array");

    // One field is edited in place and copied into the trace after each key, so every step can be
    // shown without replaying those before it.
    Step field;
    field.kind = Kind::caretMove;
    trace.steps.push_back(field);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Json& key = keys[i];
        const std::string where = "keystroke entry " + std::to_string(i);
        // An object's members come back sorted by name, not as written, so two keys in one entry
        // would have no reliable order.
        if (!key.is_object() || key.size() != 1) fail(where + " must be an object with one member");
        const auto member = key.items().begin();
        const std::string name = member.key();
        const Json& value = member.value();
        if (name == "type") {
            if (!value.is_string() || value.get<std::string>().empty()) fail(where + ": \"type\" needs a text");
            const std::string text = value.get<std::string>();
            if (!unicode::isValidUtf8(text)) fail(where + ": \"type\" is not UTF-8");
            // One step per grapheme, inserted at the caret: "ab" typed into an empty field gives
            // "a" with caret 1, then "ab" with caret 2. A letter with a combining accent is a
            // single keystroke of several bytes.
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t next = unicode::nextGraphemeBoundary(text, at);
                field.text.insert(field.caret, text, at, next - at);
                field.caret += next - at;
                field.kind = Kind::character;
                trace.steps.push_back(field);
                at = next;
            }
        } else if (name == "backspace") {
            if (!value.is_number_integer() || value.get<long long>() < 1) fail(where + ": \"backspace\" needs a count");
            // A count of 3 becomes three steps, as three presses would.
            for (long long n = value.get<long long>(); n > 0; --n) {
                const std::string_view before(field.text.data(), field.caret);
                const std::size_t length = unicode::graphemeSuffix(before, 1).size();
                if (length == 0) fail(where + ": nothing before the caret to delete");
                // The length is taken before the erase, which invalidates the view, and the caret
                // moves after it, because the erase position is worked out from the old caret.
                field.text.erase(field.caret - length, length);
                field.caret -= length;
                field.kind = Kind::backspace;
                trace.steps.push_back(field);
            }
        } else if (name == "caretBefore") {
            if (!value.is_string() || value.get<std::string>().empty()) fail(where + ": \"caretBefore\" needs a text");
            // Searches the typed field, not the head, and takes the first match: in "ab ab", "ab"
            // puts the caret at 0.
            const std::size_t at = field.text.find(value.get<std::string>());
            if (at == std::string::npos) fail(where + ": the field has no such text to put the caret before");
            field.caret = at;
            field.kind = Kind::caretMove;
            trace.steps.push_back(field);
        } else if (name == "caretToEnd") {
            // Accepts the JSON value true alone; 1 or "true" is refused.
            if (value != true) fail(where + ": \"caretToEnd\" takes true");
            field.caret = field.text.size();
            field.kind = Kind::caretMove;
            trace.steps.push_back(field);
        } else {
            fail(where + ": unknown keystroke \"" + name + "\"");
        }
    }
    // The starting field counts as a step, so a single step means no key was pressed.
    if (trace.steps.size() < 2) fail("no keystrokes");
    return trace;
}

// Kinds are written as their enum numbers, so reordering Kind would change the meaning of files
// already written.
std::string KeystrokeTrace::stepsJson() const {
    Json items = Json::array();
    for (const Step& step : steps) {
        items.push_back({{"kind", static_cast<int>(step.kind)},
                         {"text", step.text},
                         {"caret", step.caret},
                         {"model", step.fromModel}});
    }
    return Json{{"head", head}, {"steps", items}}.dump();
}

KeystrokeTrace KeystrokeTrace::fromSteps(const std::string& json) {
    KeystrokeTrace trace;
    try {
        const Json root = Json::parse(json);
        trace.head = root.at("head").get<std::string>();
        for (const Json& item : root.at("steps")) {
            Step step;
            const int kind = item.at("kind").get<int>();
            // Relies on caretMove being the highest Kind; a kind added after it would be refused
            // here until this check is changed.
            if (kind < 0 || kind > static_cast<int>(Kind::caretMove)) fail("a step of an unknown kind");
            step.kind = static_cast<Kind>(kind);
            step.text = item.at("text").get<std::string>();
            step.caret = item.at("caret").get<std::size_t>();
            step.fromModel = item.at("model").get<bool>();
            // A caret at the end of the text is valid. Beyond it, the insert and substr calls that
            // use the caret as an offset would throw.
            if (step.caret > step.text.size()) fail("a caret past its step's text");
            trace.steps.push_back(std::move(step));
        }
    } catch (const Json::exception& e) {
        fail(std::string("not a file of steps: ") + e.what());
    }
    if (trace.steps.size() < 2) fail("no keystrokes");
    return trace;
}

std::size_t KeystrokeTrace::modelTypedCount() const {
    return static_cast<std::size_t>(
        std::count_if(steps.begin(), steps.end(), [](const Step& s) { return s.fromModel; }));
}

namespace {

// splitmix64: the same draws on every platform, unlike the standard distributions.
struct Draws {
    // Starts as the seed and advances with each draw, so equal seeds replay equal draws.
    std::uint64_t state;
    double next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The shift keeps 53 bits, as many as a double holds exactly, so the result lies in [0,
        // 1). As 1 is never reached, a share of 1 passes on every draw and a share of 0 on none.
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }
};

// Converts a count of graphemes into a byte offset, stopping at the end of a shorter text.
std::size_t offsetAfterGraphemes(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (; count > 0 && at < text.size(); --count) at = unicode::nextGraphemeBoundary(text, at);
    return at;
}

// The continuation's first character when the model may type it: printable and whole.
std::optional<std::string> typableCharacter(const std::string& continuation) {
    if (continuation.empty()) return std::nullopt;
    const auto first = static_cast<unsigned char>(continuation[0]);
    // Refuses control characters, a newline among them. Bytes from 0x80 up go on to the UTF-8
    // check, which rejects a character cut off partway.
    if (first < 0x20 || first == 0x7F) return std::nullopt;
    const std::string character = continuation.substr(0, unicode::nextGraphemeBoundary(continuation, 0));
    if (!unicode::isValidUtf8(character)) return std::nullopt;
    return character;
}

}  // namespace

// Plays the trace again after its own final text. Starting fields are not repeated, so 5 steps
// played 3 times give 1 + 3 × 4 = 13. Each round expects the caret at the end and a first step
// with an empty field, as parse leaves it.
KeystrokeTrace repeated(const KeystrokeTrace& trace, int times) {
    if (times < 1) fail("a trace repeats at least once");
    if (trace.steps.empty() || trace.steps.back().caret != trace.steps.back().text.size())
        fail("a repeated trace must end with the caret at the end of its text");
    KeystrokeTrace result = trace;
    for (int r = 1; r < times; ++r) {
        // A copy, not a reference: push_back may move the steps, and back() changes as the round
        // grows.
        const std::string before = result.steps.back().text;
        for (std::size_t k = 1; k < trace.steps.size(); ++k) {
            KeystrokeTrace::Step step = trace.steps[k];
            step.text = before + step.text;
            step.caret += before.size();
            result.steps.push_back(std::move(step));
        }
    }
    return result;
}

// Replays the trace key by key on a field of its own, replacing about the given share of typed
// characters with the first character of the continuation. The number and kinds of steps stay the
// same, and so does the count of graphemes the later backspaces and caret moves depend on.
KeystrokeTrace followingTrace(const KeystrokeTrace& trace, double share, std::uint64_t seed,
                              const Continuation& continuation) {
    using Step = KeystrokeTrace::Step;
    using Kind = KeystrokeTrace::Kind;
    KeystrokeTrace derived;
    derived.head = trace.head;
    if (trace.steps.empty()) return derived;
    Draws draws{seed};
    Step field = trace.steps.front();
    derived.steps.push_back(field);
    for (std::size_t k = 1; k < trace.steps.size(); ++k) {
        const Step& was = trace.steps[k - 1];
        const Step& now = trace.steps[k];
        field.kind = now.kind;
        // The field carries over from step to step, so the mark must be cleared or later keys
        // would inherit it.
        field.fromModel = false;
        switch (now.kind) {
            case Kind::character: {
                // The typed bytes lie between the two carets: from "ab" at caret 1 to "axb" at
                // caret 2, they are "x".
                const std::string own = now.text.substr(was.caret, now.caret - was.caret);
                std::string typed = own;
                // One draw per typed character, made before the continuation is asked, so its
                // answers do not change which later keys are chosen.
                if (draws.next() < share) {
                    if (auto model = typableCharacter(continuation(derived.head + field.beforeCaret()))) {
                        // A character that would join the one before it into one changes the
                        // count the later keystrokes go by: the trace's own instead.
                        const std::string_view before(field.text.data(), field.caret);
                        // A combining accent after "e" leaves the count at 1 instead of 2, so the
                        // trace's own character is typed.
                        if (unicode::graphemeCount(std::string(before) + *model) ==
                            unicode::graphemeCount(before) + 1) {
                            typed = *model;
                            field.fromModel = true;
                        }
                    }
                }
                field.text.insert(field.caret, typed);
                field.caret += typed.size();
                break;
            }
            case Kind::backspace: {
                const std::string_view before(field.text.data(), field.caret);
                // Measured on this field, not copied from the trace: a two-byte "é" there may be a
                // one-byte "e" here.
                const std::size_t length = unicode::graphemeSuffix(before, 1).size();
                field.text.erase(field.caret - length, length);
                field.caret -= length;
                break;
            }
            case Kind::caretMove:
                // Byte offsets do not carry over, so the caret moves by graphemes: after "né",
                // byte 3 in the trace, it goes to byte 2 in "not". The end stays the end.
                field.caret = now.caret == now.text.size()
                                  ? field.text.size()
                                  : offsetAfterGraphemes(field.text, unicode::graphemeCount(now.beforeCaret()));
                break;
        }
        derived.steps.push_back(field);
    }
    return derived;
}

namespace {

// One space for every run of white space; none when the quotation is not typable here.
std::optional<std::string> typableQuotation(const std::string& quotation) {
    std::string text;
    bool space = false;
    for (const char c : quotation) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A space is held back until another character follows, which drops white space at
            // both ends: "  a \n b " becomes "a b".
            space = !text.empty();
            continue;
        }
        // One byte outside printable ASCII rejects the whole quotation. What remains has one byte
        // per character, which lets quotationTrace cut and edit the text by bytes.
        if (byte < 0x20 || byte >= 0x7F) return std::nullopt;
        if (space) text += ' ';
        space = false;
        text += c;
    }
    if (text.size() < 20 || text.size() > 300) return std::nullopt;
    return text;
}

}  // namespace

// Takes usable quotations in order, first as lines of the head until it holds headBytes, then as
// the text to type. With headBytes 50 and quotations of 30 characters, two fill the head (31 + 31
// bytes) and the third begins the typing.
KeystrokeTrace quotationTrace(const std::vector<std::string>& quotations, std::size_t headBytes,
                              std::size_t typedCharacters, std::size_t slipEvery, std::uint64_t seed) {
    std::vector<std::string> lines;
    std::size_t headSize = 0;
    std::string typed;
    for (const std::string& quotation : quotations) {
        const std::optional<std::string> text = typableQuotation(quotation);
        if (!text) continue;
        if (headSize < headBytes) {
            lines.push_back(*text);
            headSize += text->size() + 1;
            continue;
        }
        if (!typed.empty()) typed += ' ';
        typed += *text;
        if (typed.size() >= typedCharacters) break;
    }
    // Typing shorter than typedCharacters is accepted; an unfilled head or no typing at all is
    // not.
    if (headSize < headBytes || typed.empty()) fail("the quotations fill neither the head nor the typing");
    typed.resize(std::min(typed.size(), typedCharacters));
    Json keystrokes = Json::array();
    Draws draws{seed};
    std::string run;
    for (const char c : typed) {
        // z and Z are left out because the next character code after them is not a letter.
        const bool letter = (c >= 'a' && c <= 'y') || (c >= 'A' && c <= 'Y');
        // Slips on average once in slipEvery eligible letters; 0 turns slips off, and 1 makes
        // every one of them slip.
        if (letter && slipEvery > 0 && draws.next() * static_cast<double>(slipEvery) < 1.0) {
            run += static_cast<char>(c + 1);  // the key beside it, in the alphabet's order
            // A slip on the b of "cab" types "cac", deletes one character, and starts a new run
            // with the right "b".
            keystrokes.push_back({{"type", run}});
            keystrokes.push_back({{"backspace", 1}});
            run.clear();
        }
        run += c;
    }
    // Writes the text after the last slip, or the whole text when there was none.
    if (!run.empty()) keystrokes.push_back({{"type", run}});
    const Json trace = {{"head", Json::array({Json{{"name", "quotations"}, {"lines", lines}}})},
                        {"keystrokes", keystrokes}};
    return KeystrokeTrace::parse(trace.dump());
}

KeystrokeTrace KeystrokeTrace::load(const std::filesystem::path& path) {
    // An empty file opens without error and is then refused by parse as not JSON.
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

}  // namespace quillet::bench
