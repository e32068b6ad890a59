#include "support/keystroke_trace.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/text/unicode.h"

namespace quillet::bench {

namespace {

using Json = nlohmann::json;

[[noreturn]] void fail(const std::string& what) { throw KeystrokeTraceError("keystroke trace: " + what); }

std::string headText(const Json& sections) {
    if (!sections.is_array() || sections.empty()) fail("\"head\" must be a non-empty array of sections");
    std::string head;
    for (const Json& section : sections) {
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
    if (!root.is_object()) fail("the top level must be an object");
    KeystrokeTrace trace;
    trace.head = headText(root.value("head", Json()));
    const Json keys = root.value("keystrokes", Json());
    if (!keys.is_array()) fail("\"keystrokes\" must be an array");

    Step field;
    field.kind = Kind::caretMove;
    trace.steps.push_back(field);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Json& key = keys[i];
        const std::string where = "keystroke entry " + std::to_string(i);
        if (!key.is_object() || key.size() != 1) fail(where + " must be an object with one member");
        const auto member = key.items().begin();
        const std::string name = member.key();
        const Json& value = member.value();
        if (name == "type") {
            if (!value.is_string() || value.get<std::string>().empty()) fail(where + ": \"type\" needs a text");
            const std::string text = value.get<std::string>();
            if (!unicode::isValidUtf8(text)) fail(where + ": \"type\" is not UTF-8");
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
            for (long long n = value.get<long long>(); n > 0; --n) {
                const std::string_view before(field.text.data(), field.caret);
                const std::size_t length = unicode::graphemeSuffix(before, 1).size();
                if (length == 0) fail(where + ": nothing before the caret to delete");
                field.text.erase(field.caret - length, length);
                field.caret -= length;
                field.kind = Kind::backspace;
                trace.steps.push_back(field);
            }
        } else if (name == "caretBefore") {
            if (!value.is_string() || value.get<std::string>().empty()) fail(where + ": \"caretBefore\" needs a text");
            const std::size_t at = field.text.find(value.get<std::string>());
            if (at == std::string::npos) fail(where + ": the field has no such text to put the caret before");
            field.caret = at;
            field.kind = Kind::caretMove;
            trace.steps.push_back(field);
        } else if (name == "caretToEnd") {
            if (value != true) fail(where + ": \"caretToEnd\" takes true");
            field.caret = field.text.size();
            field.kind = Kind::caretMove;
            trace.steps.push_back(field);
        } else {
            fail(where + ": unknown keystroke \"" + name + "\"");
        }
    }
    if (trace.steps.size() < 2) fail("no keystrokes");
    return trace;
}

KeystrokeTrace KeystrokeTrace::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

}  // namespace quillet::bench
