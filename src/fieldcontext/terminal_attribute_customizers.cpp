// The three terminal readers: Ghostty's configuration file, iTerm2's and Terminal's default
// profiles in their defaults suites.
#include <charconv>
#include <filesystem>
#include <system_error>

#include "fieldcontext/font_size_bounds.h"
#include "fieldcontext/one_time_value.h"
#include "fieldcontext/outside_text_values.h"
#include "fieldcontext/typing_attribute_customizer.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/ns_keyed_archiver.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/user_defaults.h"

namespace quillet {

namespace {

using TypingAttributes = CursorAttributes::TypingAttributes;
using ProfileAttributes = TerminalAttributeCustomizer::ProfileAttributes;

// Taken when the configuration gives no font size, or one that does not parse or lies outside the
// bounds.
constexpr double kGhosttyDefaultSize = 13;

// Booleans are ruled out before as<double> is asked, so a flag stored under the key reads as
// missing whatever that conversion would make of it.
std::optional<double> numberIn(const PropertyList::Dictionary& dict, std::string_view key) {
    auto it = dict.find(key);
    if (it == dict.end() || it->second.is<bool>()) return std::nullopt;
    return it->second.as<double>();
}

// Opened read-only: these suites hold other applications' settings, and the readers here only look
// values up.
std::shared_ptr<UserDefaults> suite(const char* name) {
    return UserDefaults::suite(name, UserDefaults::Access::readOnly);
}

// A terminal's configured font, or its colour, or both: present when either was read.
std::optional<ProfileAttributes> pairOf(std::optional<NSFont> font, std::optional<NSColor> color) {
    if (!font && !color) return std::nullopt;
    return ProfileAttributes{std::move(font), std::move(color)};
}

// Without a configured pair the incoming attributes pass through whole. With one, a fresh value is
// built that carries nothing but a font: the configured one, or else the incoming one. A pair that
// holds only a colour therefore keeps the incoming font and drops the incoming colour.
std::optional<TypingAttributes> withConfiguredFont(const std::optional<ProfileAttributes>& pair,
                                                   const std::optional<TypingAttributes>& attributes) {
    if (!pair) return attributes;
    TypingAttributes out;
    out.font = pair->font ? pair->font : (attributes ? attributes->font : std::nullopt);
    return out;  // the colour stays empty: the terminal draws in its own
}

// OneTimeValue wraps the reader's own optional, so "not read yet" and "read, nothing found" stay
// apart: a fruitless read is kept too, and is not repeated until reset(). The reader runs while
// the value's lock is held, and that mutex is not recursive, so configuredAttributes() must not
// come back here.
OneTimeValue<std::optional<NSFont>>& ghosttyConfiguration() {
    static OneTimeValue<std::optional<NSFont>> value([] { return GhosttyAttributeCustomizer::configuredAttributes(); });
    return value;
}

OneTimeValue<std::optional<ProfileAttributes>>& iterm2Configuration() {
    static OneTimeValue<std::optional<ProfileAttributes>> value(
        [] { return ITerm2AttributeCustomizer::profileAttributes(); });
    return value;
}

OneTimeValue<std::optional<ProfileAttributes>>& terminalConfiguration() {
    static OneTimeValue<std::optional<ProfileAttributes>> value(
        [] { return TerminalAttributeCustomizer::profileAttributes(); });
    return value;
}

}  // namespace

// Each value is emptied under its own lock, one after the other, so the three are not reset as one
// step. The next customize() of each terminal reads its settings again.
void detail::resetTerminalConfigurations() {
    ghosttyConfiguration().reset();
    iterm2Configuration().reset();
    terminalConfiguration().reset();
}

// ---- Ghostty -------------------------------------------------------------------------------------

const std::unordered_set<std::string>& GhosttyAttributeCustomizer::servedBundleIdentifiers() {
    static const std::unordered_set<std::string> identifiers = {
        std::string(CursorAttributes::ghosttyBundleIdentifier),
        std::string(CursorAttributes::ghosttyBundleIdentifier) + ".debug"};
    return identifiers;
}

// The order is the order of preference: configuredAttributes() tries these after the configured
// family and stops at the first that yields a font.
const std::vector<std::string>& GhosttyAttributeCustomizer::defaultFamilies() {
    static const std::vector<std::string> families = {"JetBrains Mono", "Menlo", "SF Mono", "Monaco"};
    return families;
}

// The result is always present, even when there is neither a configured font nor incoming
// attributes; its font is then empty. This differs from withConfiguredFont(), which hands back the
// incoming value, possibly none, when nothing is configured.
std::optional<TypingAttributes> GhosttyAttributeCustomizer::customize(const std::optional<TypingAttributes>& attributes,
                                                                      std::string_view,
                                                                      const std::optional<AXUIElement>&) const {
    TypingAttributes out;
    if (auto font = ghosttyConfiguration().get()) {
        out.font = std::move(font);
    } else if (attributes) {
        out.font = attributes->font;
    }
    return out;
}

// Reads "key = value" lines; blank lines, lines starting with '#', lines without '=' and lines
// with an empty key or value are skipped. The split is at the first '=', so "a = b=c" gives key
// "a" and value "b=c".
std::map<std::string, std::string> GhosttyAttributeCustomizer::parseConfiguration(std::string_view text) {
    std::map<std::string, std::string> keys;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trimSpacesAndTabs(text.substr(0, end));
        // On a last line without a newline, end is npos: the substr above has then taken all that
        // was left, and emptying text here ends the loop. Adding 1 to npos would wrap to 0 and
        // read the same line forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimSpacesAndTabs(line.substr(0, equals));
        const std::string_view value = trimSpacesAndTabs(line.substr(equals + 1));
        if (key.empty() || value.empty()) continue;
        // try_emplace leaves an existing entry alone, so a repeated key keeps the value from its
        // first line.
        keys.try_emplace(std::string(key), std::string(value));
    }
    return keys;
}

// Picks one configuration file, takes size and family from it, and returns the first family that
// can be made into a font at that size. With no file at all the default families are tried at the
// default size; none is returned only when every family fails.
std::optional<NSFont> GhosttyAttributeCustomizer::configuredAttributes() {
    const std::filesystem::path home = NSHomeDirectory();
    const std::filesystem::path support =
        home / "Library/Application Support" / std::string(CursorAttributes::ghosttyBundleIdentifier);
    std::map<std::string, std::string> keys;
    // Listed by precedence: the application support folder before ~/.config, and in each the
    // longer file name first. Files are not merged.
    for (const auto& file : {support / "config.ghostty", support / "config", home / ".config/ghostty/config.ghostty",
                             home / ".config/ghostty/config"}) {
        // With an error_code, exists() reports a failed check as false instead of throwing, so a
        // folder that may not be looked into is passed over like a missing one.
        std::error_code error;
        if (!std::filesystem::exists(file, error)) continue;
        if (auto bytes = readFile(file)) {
            if (auto text = unicode::decodeUtf8(*bytes)) keys = parseConfiguration(*text);
        }
        // The break stands outside the read, so the first file that exists ends the search even
        // when it cannot be read or decoded; keys then stays empty and the defaults apply.
        break;
    }
    double size = kGhosttyDefaultSize;
    if (auto it = keys.find("font-size"); it != keys.end()) {
        // "14.5" is taken, while "14pt", "0" and "5000" leave the default size in place.
        if (auto value = parseDecimal(it->second); value && isUsableFontSize(*value)) size = *value;
    }
    std::vector<std::string> families;
    if (auto it = keys.find("font-family"); it != keys.end()) families.push_back(it->second);
    for (const auto& family : defaultFamilies()) families.push_back(family);
    // Called before the first fontWithName(), as the other two readers also do before they make a
    // font.
    registerTerminalFonts();
    for (const auto& family : families) {
        if (auto font = NSFont::fontWithName(family, size)) return font;
    }
    return std::nullopt;
}

// ---- iTerm2 --------------------------------------------------------------------------------------

const std::unordered_set<std::string>& ITerm2AttributeCustomizer::servedBundleIdentifiers() {
    static const std::unordered_set<std::string> identifiers = {"com.googlecode.iterm2"};
    return identifiers;
}

std::optional<TypingAttributes> ITerm2AttributeCustomizer::customize(const std::optional<TypingAttributes>& attributes,
                                                                     std::string_view,
                                                                     const std::optional<AXUIElement>&) const {
    return withConfiguredFont(iterm2Configuration().get(), attributes);
}

// Looks up the profile whose "Guid" equals the default one and reads its font and text colour
// independently: a font that fails does not cost the colour, nor the reverse.
std::optional<ProfileAttributes> ITerm2AttributeCustomizer::profileAttributes() {
    const auto defaults = suite("com.googlecode.iterm2");
    if (!defaults) return std::nullopt;
    const auto guid = defaults->stringForKey("Default Bookmark Guid");
    if (!guid) return std::nullopt;
    const auto bookmarks = defaults->arrayForKey("New Bookmarks");
    if (!bookmarks) return std::nullopt;
    const PropertyList::Dictionary* profile = nullptr;
    for (const auto& item : *bookmarks) {
        const auto* dict = item.getIf<PropertyList::Dictionary>();
        // One entry that is not a dictionary makes the whole list count as unreadable, even after
        // the profile was found. That is why the next line continues instead of breaking: the
        // remaining entries still have to be checked.
        if (!dict) return std::nullopt;
        if (profile) continue;
        if (auto it = dict->find("Guid");
            it != dict->end() && it->second.getIf<std::string>() && *it->second.getIf<std::string>() == *guid) {
            profile = dict;
        }
    }
    if (!profile) return std::nullopt;

    std::optional<NSFont> font;
    if (auto it = profile->find("Normal Font"); it != profile->end() && it->second.is<std::string>()) {
        // Splits at spaces, and a space at position 0 adds no part, so runs of spaces leave no
        // empty ones. "Menlo-Regular  12" becomes "Menlo-Regular" and "12": the first part is the
        // font's name, the last its size, and anything between is ignored.
        std::vector<std::string_view> parts;
        std::string_view rest = *it->second.getIf<std::string>();
        while (!rest.empty()) {
            const std::size_t space = rest.find(' ');
            if (space != 0) parts.push_back(rest.substr(0, space));
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        if (parts.size() >= 2) {
            if (auto size = parseDecimal(parts.back()); size && isUsableFontSize(*size)) {
                registerTerminalFonts();
                font = NSFont::fontWithName(parts.front(), *size);
            }
        }
    }
    std::optional<NSColor> color;
    if (auto it = profile->find("Foreground Color"); it != profile->end()) {
        if (const auto* components = it->second.getIf<PropertyList::Dictionary>()) {
            const auto red = numberIn(*components, "Red Component");
            const auto green = numberIn(*components, "Green Component");
            const auto blue = numberIn(*components, "Blue Component");
            // A colour needs all three components; a missing one is not replaced by zero. Opacity
            // is fixed at 1.
            if (red && green && blue) color = NSColor::colorWithRed(*red, *green, *blue, 1.0);
        }
    }
    return pairOf(std::move(font), std::move(color));
}

// ---- Terminal ------------------------------------------------------------------------------------

const std::unordered_set<std::string>& TerminalAttributeCustomizer::servedBundleIdentifiers() {
    static const std::unordered_set<std::string> identifiers = {"com.apple.Terminal"};
    return identifiers;
}

std::optional<TypingAttributes> TerminalAttributeCustomizer::customize(
    const std::optional<TypingAttributes>& attributes, std::string_view, const std::optional<AXUIElement>&) const {
    return withConfiguredFont(terminalConfiguration().get(), attributes);
}

// The default profile's name leads to its dictionary under "Window Settings". Any missing link on
// that path gives none; past it, font and colour are read separately, each from an archived object
// held as bytes.
std::optional<ProfileAttributes> TerminalAttributeCustomizer::profileAttributes() {
    const auto defaults = suite("com.apple.Terminal");
    if (!defaults) return std::nullopt;
    const auto name = defaults->stringForKey("Default Window Settings");
    if (!name) return std::nullopt;
    const auto profiles = defaults->dictionaryForKey("Window Settings");
    if (!profiles) return std::nullopt;
    const auto it = profiles->find(*name);
    if (it == profiles->end() || !it->second.is<PropertyList::Dictionary>()) return std::nullopt;
    const auto& profile = *it->second.getIf<PropertyList::Dictionary>();

    std::optional<NSFont> font;
    if (auto f = profile.find("Font"); f != profile.end() && f->second.is<Bytes>()) {
        registerTerminalFonts();
        font = NSKeyedUnarchiver::unarchivedFont(*f->second.getIf<Bytes>());
        // The size is checked first because the replacement below reuses it: a proportional font
        // of 13 points becomes the system's monospaced font at 13, while one with an unusable size
        // is dropped altogether.
        if (font && !isUsableFontSize(font->pointSize())) font.reset();
        if (font && !font->isFixedPitch()) font = NSFont::monospacedSystemFont(font->pointSize());
    }
    std::optional<NSColor> color;
    if (auto c = profile.find("TextColor"); c != profile.end() && c->second.is<Bytes>()) {
        color = NSKeyedUnarchiver::unarchivedColor(*c->second.getIf<Bytes>());
    }
    return pairOf(std::move(font), std::move(color));
}

}  // namespace quillet
