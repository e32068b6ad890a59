/*
 * Replaces the font in a field's typing attributes for applications that have a reader of their
 * own, chosen by bundle identifier. TypingAttributeCustomizer::apply looks up the reader and hands
 * over the attributes; the readers defined here take the font from the editor's preferences or
 * settings file and carry over the text colour. Where a reader cannot tell, it returns the
 * attributes as it got them. Fonts, settings and version answers are held in function-local
 * statics shared by all calls, which detail::resetTypingAttributeStateForTesting clears.
 */
#include "fieldcontext/typing_attribute_customizer.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "fieldcontext/caret_fonts.h"
#include "fieldcontext/field_context_preference_keys.h"
#include "fieldcontext/font_size_bounds.h"
#include "fieldcontext/one_time_value.h"
#include "fieldcontext/outside_text_values.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_keyed_archiver.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/appkit/text/ct_font_manager.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/user_defaults.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

using TypingAttributes = CursorAttributes::TypingAttributes;

// Counts the elements examined, the field itself included, so at most 49 ancestors are looked at.
// It also ends the climb if the parent chain is very long or loops.
constexpr int kEditorMarkerSearchLimit = 50;
// In points; stands in wherever an editor's stored size is missing or unusable.
constexpr double kDefaultEditorFontSize = 12;

// Makes the fonts inside the terminal application's bundle available by name. The answer is
// whether "SFMono-Regular" resolves, asked before registering, to skip the work, and again
// afterwards, since the registration call's own outcome is not looked at.
OneTimeValue<bool>& terminalFontRegistration() {
    static OneTimeValue<bool> value([] {
        if (NSFont::fontWithName("SFMono-Regular", 12)) return true;
        const auto url = NSWorkspace::shared().urlForApplication("com.apple.Terminal");
        if (!url) return false;
        std::error_code error;
        std::vector<std::filesystem::path> files;
        std::filesystem::directory_iterator it(std::filesystem::path(*url) / "Contents/Resources/Fonts", error);
        if (error) return false;
        for (const auto& entry : it) files.push_back(entry.path());
        if (files.empty()) return false;
        // Process scope keeps the fonts out of other applications and ends with this process.
        CTFontManagerRegisterFontURLs(files, CTFontManagerScope::process, true);
        return NSFont::fontWithName("SFMono-Regular", 12).has_value();
    });
    return value;
}

// Defaults to false, so the editor font replaces the field's unless the preference is set.
PreferenceObserver<bool>& bbeditAttributeOverrideDisabled() {
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(FieldContextPreferenceKeys::bbeditAttributeOverrideDisabled, false);
    return *observer;
}

// Tries two preferences in turn: an archived font descriptor, which carries a size, then a plain
// font name, which is taken at the default size. A descriptor that is missing, is not data, cannot
// be unarchived or yields no font falls through to the name.
OneTimeValue<std::optional<NSFont>>& bbeditEditorFont() {
    static OneTimeValue<std::optional<NSFont>> value([]() -> std::optional<NSFont> {
        if (auto stored = BBEditAttributeCustomizer::preferenceValue("BBEditorFont")) {
            if (const auto* data = stored->getIf<Bytes>()) {
                if (auto descriptor = NSKeyedUnarchiver::unarchivedFontDescriptor(*data)) {
                    double size = descriptor->pointSize().value_or(kDefaultEditorFontSize);
                    // An unusable size costs only the size: the descriptor's typeface is still
                    // used, at 12 points.
                    if (!isUsableFontSize(size)) size = kDefaultEditorFontSize;
                    if (auto font = NSFont::fontWithDescriptor(*descriptor, size)) return font;
                }
            }
        }
        if (auto stored = BBEditAttributeCustomizer::preferenceValue("Editor:DefaultFontName")) {
            if (const auto* name = stored->getIf<std::string>())
                return NSFont::fontWithName(*name, kDefaultEditorFontSize);
        }
        return std::nullopt;
    });
    return value;
}

// Answers of keepsFieldAttributes by process identifier; `mutex` must be held for any access to
// `answers`.
struct VersionCache {
    std::mutex mutex;
    std::map<pid_t, bool> answers;
};
VersionCache& bbeditVersions() {
    // Allocated and not deleted, so no destructor runs at exit while another thread might still
    // hold the lock.
    static VersionCache* cache = new VersionCache();
    return *cache;
}

// Reads the settings of all listed editors in one go, keyed by bundle identifier. An editor
// without a settings file still gets an entry, made of the defaults.
OneTimeValue<std::map<std::string, VSCodeForkAttributeCustomizer::EditorFontSettings>>& vscodeSettings() {
    static OneTimeValue<std::map<std::string, VSCodeForkAttributeCustomizer::EditorFontSettings>> value([] {
        std::map<std::string, VSCodeForkAttributeCustomizer::EditorFontSettings> out;
        for (const auto& [identifier, folder] : VSCodeForkAttributeCustomizer::applicationSupportFolders()) {
            out.emplace(identifier, VSCodeForkAttributeCustomizer::readEditorFontSettings(folder));
        }
        return out;
    });
    return value;
}

// An unreadable file, malformed contents and a root that is not a dictionary all come out as
// nullopt, so callers can go on to their next source.
std::optional<PropertyList::Dictionary> propertyListFile(const std::filesystem::path& path) {
    const auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    try {
        PropertyList plist = PropertyListSerialization::propertyList(*bytes);
        // Moving is fine because `plist` is a local about to be destroyed.
        if (auto* dict = plist.getIf<PropertyList::Dictionary>()) return std::move(*dict);
    } catch (const PropertyListError&) {
    }
    return std::nullopt;
}

}  // namespace

void detail::resetTypingAttributeStateForTesting() {
    resetWordFontRegistration();
    terminalFontRegistration().reset();
    bbeditEditorFont().reset();
    vscodeSettings().reset();
    {
        // The block releases the lock before the remaining resets run.
        std::lock_guard lock(bbeditVersions().mutex);
        bbeditVersions().answers.clear();
    }
    detail::resetTerminalConfigurations();
    emptyFontCache();
}

// ---- Registry ------------------------------------------------------------------------------------

const std::unordered_map<std::string, std::shared_ptr<const TypingAttributeCustomizer>>&
TypingAttributeCustomizer::registry() {
    // One reader object serves all of its identifiers through shared ownership. Should two readers
    // claim the same identifier, the later one in the list wins. The table is built on first use
    // and is const afterwards, so lookups need no lock.
    static const auto table = [] {
        std::unordered_map<std::string, std::shared_ptr<const TypingAttributeCustomizer>> out;
        const std::vector<std::shared_ptr<const TypingAttributeCustomizer>> readers = {
            std::make_shared<TerminalAttributeCustomizer>(), std::make_shared<ITerm2AttributeCustomizer>(),
            std::make_shared<GhosttyAttributeCustomizer>(), std::make_shared<VSCodeForkAttributeCustomizer>(),
            std::make_shared<BBEditAttributeCustomizer>()};
        for (const auto& reader : readers) {
            for (const auto& identifier : reader->bundleIdentifiers()) out.insert_or_assign(identifier, reader);
        }
        return out;
    }();
    return table;
}

// For an application without a reader the attributes come back untouched, nullopt included; a
// reader may also produce attributes where there were none.
std::optional<TypingAttributes> TypingAttributeCustomizer::apply(const std::optional<TypingAttributes>& attributes,
                                                                 std::string_view bundleIdentifier,
                                                                 const std::optional<AXUIElement>& element) {
    const auto& table = registry();
    const auto it = table.find(std::string(bundleIdentifier));
    if (it == table.end()) return attributes;
    return it->second->customize(attributes, bundleIdentifier, element);
}

bool registerTerminalFonts() { return terminalFontRegistration().get(); }

// Compares runs of digits by value and everything else byte by byte, giving -1, 0 or 1. "15.1.10"
// comes after "15.1.9" because 10 exceeds 9, where plain text order would say the opposite.
// Leading zeros do not count, so "1.05" equals "1.5".
int numericCompare(std::string_view a, std::string_view b) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ie = i;
            std::size_t je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            std::string_view x = a.substr(i, ie - i);
            std::string_view y = b.substr(j, je - j);
            while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
            while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number, and runs of equal
            // length order the same as text and as numbers. Nothing is converted to an integer, so
            // long runs cannot overflow.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // When one string is used up first it is the smaller: "15.1" comes before "15.1.2".
    if (i == a.size() && j == b.size()) return 0;
    return i == a.size() ? -1 : 1;
}

// ---- BBEdit ------------------------------------------------------------------------------------

const std::unordered_set<std::string>& BBEditAttributeCustomizer::servedBundleIdentifiers() {
    static const std::unordered_set<std::string> identifiers = {std::string(bundleIdentifier)};
    return identifiers;
}

// The checks that leave the field's attributes alone come first, so the font and the zoom are read
// only when they will be used. Without an element the version check is skipped and the zoom is 1.
std::optional<TypingAttributes> BBEditAttributeCustomizer::customize(const std::optional<TypingAttributes>& attributes,
                                                                     std::string_view,
                                                                     const std::optional<AXUIElement>& element) const {
    if (element) {
        const pid_t pid = UIElementUtilities::processIdentifierOfUIElement(*element);
        // A process identifier of 0 is taken as unknown, and the version check is passed over.
        if (pid != 0 && keepsFieldAttributes(pid)) return attributes;
    }
    if (bbeditAttributeOverrideDisabled().value()) return attributes;
    const auto font = editorFont();
    if (!font) return attributes;
    double zoom = 1.0;
    if (element) zoom = zoomFactor(*element).value_or(1.0);
    double size = zoom * font->pointSize();
    // A 12 point font at a zoom of 1.5 gives 18. If the product is out of bounds, the unzoomed
    // size is used.
    if (!isUsableFontSize(size)) size = font->pointSize();
    // Starts from empty attributes, so of what the field reported only the text colour survives.
    TypingAttributes out;
    out.font = font->withSize(size);
    if (attributes) out.textColor = attributes->textColor;
    return out;
}

// True when the running application's version is at least referenceVersion, in which case the
// field's own attributes stand. The lock is held through the lookup and the file read, so
// simultaneous calls for one process read its Info.plist once.
bool BBEditAttributeCustomizer::keepsFieldAttributes(pid_t processIdentifier) {
    VersionCache& cache = bbeditVersions();
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.answers.find(processIdentifier); it != cache.answers.end()) return it->second;
    // Also the answer when the application, its bundle URL or its version cannot be found, and it
    // is cached like any other.
    bool keeps = false;
    if (auto app = NSRunningApplication::runningApplication(processIdentifier)) {
        if (const auto& url = app->bundleURL()) {
            if (auto version = bundleVersion(*url)) keeps = numericCompare(*version, referenceVersion) >= 0;
        }
    }
    cache.answers.emplace(processIdentifier, keeps);
    return keeps;
}

std::optional<std::string> BBEditAttributeCustomizer::bundleVersion(const std::string& bundleURL) {
    const auto info = propertyListFile(std::filesystem::path(bundleURL) / "Contents" / "Info.plist");
    if (!info) return std::nullopt;
    auto it = info->find("CFBundleVersion");
    if (it == info->end()) return std::nullopt;
    return it->second.as<std::string>();
}

std::optional<NSFont> BBEditAttributeCustomizer::editorFont() { return bbeditEditorFont().get(); }

// Looks in the defaults suite first, then in the sandbox container's plist, then in the plain one
// under Library/Preferences. The first source holding the key wins; a file that lacks it does not
// end the search.
std::optional<PropertyList> BBEditAttributeCustomizer::preferenceValue(std::string_view key) {
    const std::string domain(bundleIdentifier);
    if (auto suite = UserDefaults::suite(domain, UserDefaults::Access::readOnly)) {
        if (auto value = suite->objectForKey(key)) return value;
    }
    const std::filesystem::path home = NSHomeDirectory();
    for (const auto& file : {home / "Library/Containers" / domain / "Data/Library/Preferences" / (domain + ".plist"),
                             home / "Library/Preferences" / (domain + ".plist")}) {
        if (auto dict = propertyListFile(file)) {
            if (auto it = dict->find(key); it != dict->end()) return it->second;
        }
    }
    return std::nullopt;
}

// Reads the zoom from the window: an item directly inside a layout area whose title ends in a
// percent sign, so "150%" gives 1.5. Titles that do not parse or give an unusable factor are
// skipped and the search goes on.
std::optional<double> BBEditAttributeCustomizer::zoomFactor(const AXUIElement& element) {
    const auto w = window(element);
    if (!w) return std::nullopt;
    for (const auto& child : children(*w)) {
        if (role(child) != NSAccessibilityLayoutAreaRole) continue;
        for (const auto& item : children(child)) {
            const auto title = stringAttribute(item, NSAccessibilityTitleAttribute);
            // The empty check must precede back(), which is undefined on an empty string.
            if (!title || title->empty() || title->back() != '%') continue;
            const auto number = parseDecimal(trimSpacesAndTabs(std::string_view(*title).substr(0, title->size() - 1)));
            if (number && isUsableZoomFactor(*number / 100)) return *number / 100;
        }
    }
    return std::nullopt;
}

// ---- The VS Code family --------------------------------------------------------------------------

const std::unordered_set<std::string>& VSCodeForkAttributeCustomizer::servedBundleIdentifiers() {
    // Derived from the folder table, so an editor added there is served without a second list to
    // update.
    static const std::unordered_set<std::string> identifiers = [] {
        std::unordered_set<std::string> out;
        for (const auto& [identifier, folder] : applicationSupportFolders()) out.insert(identifier);
        return out;
    }();
    return identifiers;
}

// Bundle identifier to the folder name under Library/Application Support that holds the editor's
// User/settings.json.
const std::map<std::string, std::string>& VSCodeForkAttributeCustomizer::applicationSupportFolders() {
    static const std::map<std::string, std::string> folders = {{"com.microsoft.VSCode", "Code"},
                                                               {"com.microsoft.VSCodeInsiders", "Code - Insiders"},
                                                               {"com.todesktop.230313mzl4w4u92", "Cursor"},
                                                               {"com.exafunction.windsurf", "Windsurf"}};
    return folders;
}

// Applies only inside the code editor: the climb from the field through its parents must meet an
// element carrying the editor marker. Other fields of the same application keep their attributes.
std::optional<TypingAttributes> VSCodeForkAttributeCustomizer::customize(
    const std::optional<TypingAttributes>& attributes, std::string_view bundleIdentifier,
    const std::optional<AXUIElement>& element) const {
    if (!element) return attributes;
    std::optional<AXUIElement> current = element;
    bool found = false;
    for (int examined = 0; examined < kEditorMarkerSearchLimit && current; ++examined) {
        if (stringAttribute(*current, std::string(editorMarkerAttribute)) == editorMarkerValue) {
            found = true;
            break;
        }
        current = UIElementUtilities::parentOfUIElement(*current);
    }
    if (!found) return attributes;
    // Returned by value, so it is kept in a local: `it` points into this copy and is used further
    // down.
    const auto settings = settingsByBundleIdentifier();
    const auto it = settings.find(std::string(bundleIdentifier));
    if (it == settings.end()) return attributes;
    // A size reported by the field takes precedence over the configured one, so the settings then
    // supply only the typeface.
    const double size = attributes && attributes->font ? attributes->font->pointSize() : it->second.fontSize;
    std::optional<NSFont> font;
    if (it->second.fontName) font = NSFont::fontWithName(*it->second.fontName, size);
    // Reached when no listed family resolved, or when the stored name yields no font at this size.
    if (!font) font = NSFont::monospacedSystemFont(size);
    TypingAttributes out;
    out.font = std::move(font);
    if (attributes) out.textColor = attributes->textColor;
    return out;
}

std::map<std::string, VSCodeForkAttributeCustomizer::EditorFontSettings>
VSCodeForkAttributeCustomizer::settingsByBundleIdentifier() {
    return vscodeSettings().get();
}

std::string VSCodeForkAttributeCustomizer::withoutTrailingCommas(std::string_view text) {
    // The next character that is neither white space nor inside a comment.
    const auto nextSignificant = [&](std::size_t i) -> char {
        while (i < text.size()) {
            const char c = text[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++i;
            } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
                while (i < text.size() && text[i] != '\n') ++i;
            } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
                const std::size_t end = text.find("*/", i + 2);
                // An unclosed comment hides whatever follows, so the result is the same as at the
                // end of the text and the comma is kept.
                if (end == std::string_view::npos) return '\0';
                i = end + 2;
            } else {
                return c;
            }
        }
        return '\0';
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {  // a string, escapes and all
            out += c;
            for (++i; i < text.size(); ++i) {
                out += text[i];
                // The character after a backslash is copied along with it, so an escaped quote
                // does not end the string and commas behind it are still treated as string
                // contents.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    out += text[++i];
                } else if (text[i] == '"') {
                    break;
                }
            }
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            const std::size_t end = text.find('\n', i);
            const std::size_t stop = end == std::string_view::npos ? text.size() : end;
            out.append(text.substr(i, stop - i));
            // One short of the stop because the loop increments `i`; the line break is then copied
            // as an ordinary character.
            i = stop - 1;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            const std::size_t stop = end == std::string_view::npos ? text.size() : end + 2;
            out.append(text.substr(i, stop - i));
            i = stop - 1;
        } else if (c == ',') {
            const char next = nextSignificant(i + 1);
            if (next != '}' && next != ']') out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// Family and size fall back separately: a file with a valid size and no family gives that size
// with the default list. A missing or unparsable file gives both defaults.
VSCodeForkAttributeCustomizer::EditorFontSettings VSCodeForkAttributeCustomizer::readEditorFontSettings(
    const std::string& folder) {
    std::string families = "Menlo, Monaco, 'Courier New', monospace";
    double size = kDefaultEditorFontSize;
    const auto bytes = readFile(NSHomeDirectory() / "Library/Application Support" / folder / "User/settings.json");
    if (bytes) {
        const std::string text(bytes->begin(), bytes->end());
        // The arguments after the text mean no callback, no exceptions and comments ignored. On a
        // syntax error the result is a discarded value, which is_object() turns away.
        const nlohmann::json settings = nlohmann::json::parse(withoutTrailingCommas(text), nullptr, false, true);
        if (settings.is_object()) {
            if (auto it = settings.find("editor.fontFamily"); it != settings.end() && it->is_string()) {
                if (auto value = it->get<std::string>(); !value.empty()) families = value;
            }
            if (auto it = settings.find("editor.fontSize"); it != settings.end() && it->is_number()) {
                const double value = it->get<double>();
                if (isUsableFontSize(value)) size = value;
            }
        }
    }
    return EditorFontSettings{resolveFontName(families, size), size};
}

// Walks a comma-separated family list in order and returns the first one installed. For "'No Such
// Font', Menlo" the quotes are stripped, the first lookup fails and Menlo is chosen. nullopt
// leaves the choice to customize, which then uses the system's monospaced font.
std::optional<std::string> VSCodeForkAttributeCustomizer::resolveFontName(const std::string& familyList, double size) {
    // Must come before the lookups, so that a list naming the terminal's font can resolve it.
    registerTerminalFonts();
    std::string_view rest = familyList;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view part = rest.substr(0, comma);
        // After the last part `rest` becomes empty, which ends the loop.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        part = trimSpacesAndTabs(part);
        while (!part.empty() && (part.front() == '\'' || part.front() == '"')) part.remove_prefix(1);
        while (!part.empty() && (part.back() == '\'' || part.back() == '"')) part.remove_suffix(1);
        if (part.empty()) continue;
        std::string lower(part);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The generic name ends the search, so families listed after it are not tried. Only this
        // comparison ignores case; the lookup below gets the name as written.
        if (lower == "monospace") return std::nullopt;
        // Returns the name of the font found, which need not be spelled like the list entry.
        if (auto font = NSFont::fontWithName(part, size)) return font->fontName();
    }
    return std::nullopt;
}

}  // namespace quillet
