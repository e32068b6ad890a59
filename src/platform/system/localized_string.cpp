/*
 * Turns a string key into its English text through a table parsed from JSON, and separately fills
 * a format with arguments. One table is cached for the whole process together with the path it
 * came from, so a changed resource path causes a fresh read while an edit to the same file goes
 * unnoticed. The two public functions do not call each other; a caller passes the looked-up format
 * on itself.
 */
#include "platform/system/localized_string.h"

#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/system/bundle.h"

namespace quillet {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// Read for each resource folder the bundle names (tests point it elsewhere); an unreadable
// table is an empty one.
Table readTable(const std::filesystem::path& file) {
    Table table;
    std::ifstream in(file);
    if (!in) return table;
    // With exceptions turned off, malformed JSON parses to a discarded value, which is no object
    // and so gives an empty table.
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) return table;
    for (const auto& [key, entry] : json.items()) {
        if (entry.is_object() && entry.contains("value") && entry["value"].is_string()) {
            table.emplace(key, entry["value"].get<std::string>());
        }
    }
    return table;
}

std::string lookUp(std::string_view key) {
    static std::mutex mutex;
    static std::optional<std::filesystem::path> readFrom;
    static Table table;
    const std::filesystem::path file = Bundle::main().resourcePath() / "strings" / "en.json";
    std::lock_guard lock(mutex);
    // An empty optional equals no path, so the first call reads. A failed read is remembered too
    // and is not retried until the path changes.
    if (readFrom != file) {
        table = readTable(file);
        readFrom = file;
    }
    const auto found = table.find(key);
    return found == table.end() ? std::string(key) : found->second;
}

std::string describe(const FormatArgument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument)) return *text;
    return std::to_string(std::get<std::int64_t>(argument));
}

}  // namespace

std::string NSLocalizedString(std::string_view key, std::string_view comment) {
    (void)comment;
    return lookUp(key);
}

std::string stringWithFormat(std::string_view format, const std::vector<FormatArgument>& arguments) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // An optional position ("1$"), then the conversion.
        std::size_t j = i + 1;
        std::size_t position = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
            position = position * 10 + static_cast<std::size_t>(format[j] - '0');
            ++j;
        }
        // Digits without a following '$' are no position: "%5d" goes back to the '5', which is no
        // conversion, and stays literal.
        const bool positional = j < format.size() && format[j] == '$' && position > 0;
        if (positional) {
            ++j;
        } else {
            j = i + 1;
        }
        if (j >= format.size() || (format[j] != '@' && format[j] != 'd')) {
            out += format[i];
            continue;
        }
        // Positions count from one, so "%2$@" takes index 1 and leaves the running index alone.
        const std::size_t index = positional ? position - 1 : next++;
        if (index < arguments.size()) out += describe(arguments[index]);
        i = j;
    }
    return out;
}

}  // namespace quillet
