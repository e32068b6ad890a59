/*
 * Keeps the login item as a single desktop entry file and derives its status from that file
 * afresh, so edits made by others count. Writing goes through two layers, quoting the path for
 * Exec and then escaping it as a string value; reading undoes them in the opposite order, escapes
 * first and quotes second. The two sides must change together, or a path written here may no
 * longer be found as an executable. No state is kept besides the two location functions.
 */
#include "platform/system/xdg_autostart.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <system_error>
#include <utility>

#include "platform/ns_error.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/process.h"

namespace quillet {

namespace {

namespace fs = std::filesystem;

constexpr char kGroup[] = "[Desktop Entry]";

// Strips blanks at both ends and a carriage return at the end only, so a line from a file with
// CRLF endings reads like any other.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The escapes of a string value: backslash, line feed, tab and carriage return.
std::string escapeStringValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Unknown escapes are kept as they stand, as lenient readers do.
std::string unescapeStringValue(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash with nothing after it is kept too.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\';
                out += text[i];
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group (localised keys left out); the first of a key counts.
std::map<std::string, std::string> desktopEntryKeys(std::string_view text) {
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        // Moved on before the checks below, whose continue would otherwise read the same line for
        // ever; after the last line start is size() + 1, which ends the loop.
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Another header closes the group, so an Exec under "[Other Group]" is not seen.
            inGroup = line == kGroup;
            continue;
        }
        if (!inGroup) continue;
        // Split at the first equals sign: "Exec=app --x=1" keeps "app --x=1" as its value.
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(std::string_view(line).substr(0, equals));
        if (key.find('[') != std::string::npos) continue;
        keys.emplace(key, trimmed(std::string_view(line).substr(equals + 1)));
    }
    return keys;
}

// Field codes go; "%%" is a percent sign; any other "%" makes the value unusable.
std::optional<std::string> expandPercents(const std::string& argument, bool& wasFieldCode) {
    static constexpr std::string_view kFieldCodes = "fFuUdDnNickvm";
    std::string out;
    wasFieldCode = false;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        if (argument[i] != '%') {
            out += argument[i];
            continue;
        }
        if (i + 1 == argument.size()) return std::nullopt;
        const char code = argument[++i];
        if (code == '%') {
            out += '%';
        } else if (kFieldCodes.find(code) == std::string_view::npos) {
            return std::nullopt;
        } else if (argument.size() == 2) {
            // Only an argument that is nothing but the code is flagged: "%U" is, while "--file=%f"
            // just becomes "--file=".
            wasFieldCode = true;
        }
    }
    return out;
}

// access alone would accept a folder such as /etc, whose execute bit means search, hence the test
// for a regular file.
bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// A bare name is looked up in PATH, as the session starts it; a relative path has no folder
// to be relative to.
bool namesExecutable(const std::string& program) {
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return fs::path(program).is_absolute() && isExecutableFile(program);
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // Empty PATH entries are passed over, and an unset PATH was read as empty, so it finds
        // nothing.
        if (!folder.empty() && isExecutableFile(fs::path(folder) / program)) return true;
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return false;
}

NSError posixError(const std::string& what, const std::error_code& error) {
    return NSError(NSPOSIXErrorDomain, error.value(), what + ": " + error.message());
}

}  // namespace

XdgAutostart::XdgAutostart()
    : XdgAutostart(
          Locations{[] { return FileManager::defaultManager().url(SearchPathDirectory::configuration) / "autostart"; },
                    [] { return currentExecutablePath(); }}) {}

XdgAutostart::XdgAutostart(Locations locations) : locations_(std::move(locations)) {}

fs::path XdgAutostart::entryPath() const {
    return locations_.autostartFolder() / (std::string(kBundleIdentifier) + ".desktop");
}

SMAppService::Status XdgAutostart::mainAppStatus() {
    // Asked first: with no known program the answer is notFound even if an entry exists.
    if (!locations_.executable()) return SMAppService::Status::notFound;
    const auto bytes = readFile(entryPath());
    if (!bytes) return SMAppService::Status::notRegistered;
    const auto keys = desktopEntryKeys(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const auto value = [&](const char* key) -> std::optional<std::string> {
        const auto it = keys.find(key);
        if (it == keys.end()) return std::nullopt;
        return it->second;
    };
    // An absent key compares unequal to both texts, so an entry without these switches counts as
    // on.
    if (value("Hidden") == "true" || value("X-GNOME-Autostart-enabled") == "false") {
        return SMAppService::Status::notRegistered;
    }
    const auto exec = value("Exec");
    if (!exec) return SMAppService::Status::notRegistered;
    const auto arguments = execArguments(*exec);
    // An empty Exec parses to an empty list, so front() must come after the empty test.
    if (!arguments || arguments->empty() || !namesExecutable(arguments->front())) {
        return SMAppService::Status::notRegistered;
    }
    return SMAppService::Status::enabled;
}

void XdgAutostart::registerMainApp() {
    const auto executable = locations_.executable();
    // Settled before the disk is touched, so this failure leaves no folder behind.
    if (!executable) {
        throw NSError(SMAppServiceErrorDomain, kSMErrorServiceUnavailable,
                      "The program's own executable cannot be found.");
    }
    const fs::path folder = locations_.autostartFolder();
    // The folder comes first, as the entry is written inside it.
    if (const auto error = createDirectories(folder, 0700)) throw posixError("Cannot make the autostart folder", error);
    if (const auto error = atomicWrite(entryPath(), entryText(*executable), 0644)) {
        throw posixError("Cannot write the autostart entry", error);
    }
}

void XdgAutostart::unregisterMainApp() {
    std::error_code error;
    fs::remove(entryPath(), error);
    // A missing entry is the wanted end state; other errors, such as a file standing where the
    // folder should be, are reported.
    if (error && error != std::errc::no_such_file_or_directory) {
        throw posixError("Cannot remove the autostart entry", error);
    }
}

std::string XdgAutostart::entryText(const fs::path& executable) {
    // A bundle name that is absent or not a string leaves the identifier as the name.
    std::string name = kBundleIdentifier;
    if (const auto bundleName = Bundle::main().objectForInfoDictionaryKey("CFBundleName")) {
        if (const auto* text = bundleName->getIf<std::string>()) name = *text;
    }
    std::string text;
    text += kGroup;
    text += "\nType=Application\nVersion=1.0\nName=" + escapeStringValue(name);
    // Quotes first, escapes second: /a$b becomes "/a\$b" and then "/a\\$b" in the file. A line
    // feed in the path turns into \n here, which keeps Exec on one line.
    text += "\nExec=" + escapeStringValue(quoteExecArgument(executable.string()));
    text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

std::string XdgAutostart::quoteExecArgument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '%') {
            // The percent sign is doubled rather than given a backslash, because field codes are
            // expanded after the quotes are taken off.
            out += "%%";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// Runs in the reverse order of entryText: undo the string escapes, split at blanks outside quotes,
// then expand percent signs. One bad argument rejects the whole value.
std::optional<std::vector<std::string>> XdgAutostart::execArguments(std::string_view value) {
    const std::string text = unescapeStringValue(value);
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
        if (i == text.size()) break;
        std::string argument;
        bool quoted = false;
        if (text[i] == '"') {
            quoted = true;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Inside quotes a backslash is dropped only before the four characters
                // quoteExecArgument escapes; before others it stays, as it does outside quotes.
                if (c == '\\' && i < text.size()) {
                    const char next = text[i];
                    if (next == '"' || next == '`' || next == '$' || next == '\\') {
                        argument += next;
                        ++i;
                        continue;
                    }
                }
                argument += c;
            }
            if (!closed) return std::nullopt;
            // A quoted argument ends at the quote.
            if (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') return std::nullopt;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') argument += text[i++];
        }
        bool wasFieldCode = false;
        auto expanded = expandPercents(argument, wasFieldCode);
        if (!expanded) return std::nullopt;
        // An unquoted "%U" leaves no argument at all, while a quoted one leaves an empty argument.
        if (wasFieldCode && !quoted) continue;
        arguments.push_back(std::move(*expanded));
    }
    return arguments;
}

}  // namespace quillet
