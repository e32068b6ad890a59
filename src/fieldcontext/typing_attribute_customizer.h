// Per-application readers of the typing attributes: for a fixed list of editors and terminals
// the font comes from the application's own settings rather than only from what the field
// reports. The registry maps bundle identifiers to readers; apply() is the one entry. Each
// reader reads the outside application's settings once per process, on first use, and never
// writes them.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fieldcontext/cursor_attributes.h"
#include "platform/property_list.h"

namespace quillet {

class TypingAttributeCustomizer {
public:
    using TypingAttributes = CursorAttributes::TypingAttributes;

    virtual ~TypingAttributeCustomizer() = default;
    // The bundle identifiers the reader serves.
    virtual const std::unordered_set<std::string>& bundleIdentifiers() const = 0;
    virtual std::optional<TypingAttributes> customize(const std::optional<TypingAttributes>& attributes,
                                                      std::string_view bundleIdentifier,
                                                      const std::optional<AXUIElement>& element) const = 0;

    // Built once from the five readers; a later reader's identifier replaces an earlier one's.
    static const std::unordered_map<std::string, std::shared_ptr<const TypingAttributeCustomizer>>& registry();
    // The registered reader's answer for the identifier exactly as given, else the attributes.
    static std::optional<TypingAttributes> apply(const std::optional<TypingAttributes>& attributes,
                                                 std::string_view bundleIdentifier,
                                                 const std::optional<AXUIElement>& element);
};

// Makes the fonts that the Terminal application carries available to this process, once;
// whether "SFMono-Regular" can be made.
bool registerTerminalFonts();

class TerminalAttributeCustomizer final : public TypingAttributeCustomizer {
public:
    struct ProfileAttributes {
        std::optional<NSFont> font;
        std::optional<NSColor> color;
    };
    static const std::unordered_set<std::string>& servedBundleIdentifiers();
    const std::unordered_set<std::string>& bundleIdentifiers() const override { return servedBundleIdentifiers(); }
    std::optional<TypingAttributes> customize(const std::optional<TypingAttributes>& attributes, std::string_view,
                                              const std::optional<AXUIElement>&) const override;
    // From the suite "com.apple.Terminal"; none when no profile gave a font or a colour.
    static std::optional<ProfileAttributes> profileAttributes();
};

class ITerm2AttributeCustomizer final : public TypingAttributeCustomizer {
public:
    using ProfileAttributes = TerminalAttributeCustomizer::ProfileAttributes;
    static const std::unordered_set<std::string>& servedBundleIdentifiers();
    const std::unordered_set<std::string>& bundleIdentifiers() const override { return servedBundleIdentifiers(); }
    std::optional<TypingAttributes> customize(const std::optional<TypingAttributes>& attributes, std::string_view,
                                              const std::optional<AXUIElement>&) const override;
    // From the suite "com.googlecode.iterm2"'s default profile.
    static std::optional<ProfileAttributes> profileAttributes();
};

class GhosttyAttributeCustomizer final : public TypingAttributeCustomizer {
public:
    static const std::unordered_set<std::string>& servedBundleIdentifiers();
    const std::unordered_set<std::string>& bundleIdentifiers() const override { return servedBundleIdentifiers(); }
    std::optional<TypingAttributes> customize(const std::optional<TypingAttributes>& attributes, std::string_view,
                                              const std::optional<AXUIElement>&) const override;
    // The font of the configuration file, else the first default family that exists.
    static std::optional<NSFont> configuredAttributes();
    // "key = value" lines; the first line that sets a key wins; values stay as written.
    static std::map<std::string, std::string> parseConfiguration(std::string_view text);
    static const std::vector<std::string>& defaultFamilies();
};

class VSCodeForkAttributeCustomizer final : public TypingAttributeCustomizer {
public:
    struct EditorFontSettings {
        std::optional<std::string> fontName;  // of the first configured family that exists
        double fontSize = 12;
        friend bool operator==(const EditorFontSettings&, const EditorFontSettings&) = default;
    };
    // The marker on an ancestor of the editor's text field, and its value.
    static constexpr std::string_view editorMarkerAttribute = "AXDOMIdentifier";
    static constexpr std::string_view editorMarkerValue = "workbench.parts.editor";

    static const std::unordered_set<std::string>& servedBundleIdentifiers();
    const std::unordered_set<std::string>& bundleIdentifiers() const override { return servedBundleIdentifiers(); }
    std::optional<TypingAttributes> customize(const std::optional<TypingAttributes>& attributes,
                                              std::string_view bundleIdentifier,
                                              const std::optional<AXUIElement>& element) const override;
    // Bundle identifier to the editor's folder under Application Support.
    static const std::map<std::string, std::string>& applicationSupportFolders();
    static std::map<std::string, EditorFontSettings> settingsByBundleIdentifier();
    static EditorFontSettings readEditorFontSettings(const std::string& folder);
    static std::optional<std::string> resolveFontName(const std::string& familyList, double size);
    // Settings text with comments and trailing commas, as JSON: the commas before a closing
    // bracket are dropped (outside strings); comments are left to the parser.
    static std::string withoutTrailingCommas(std::string_view text);
};

class BBEditAttributeCustomizer final : public TypingAttributeCustomizer {
public:
    static constexpr std::string_view bundleIdentifier = "com.barebones.bbedit";
    // From this version on BBEdit reports its fonts itself.
    static constexpr std::string_view referenceVersion = "450000073";

    static const std::unordered_set<std::string>& servedBundleIdentifiers();
    const std::unordered_set<std::string>& bundleIdentifiers() const override { return servedBundleIdentifiers(); }
    std::optional<TypingAttributes> customize(const std::optional<TypingAttributes>& attributes, std::string_view,
                                              const std::optional<AXUIElement>& element) const override;
    static bool keepsFieldAttributes(pid_t processIdentifier);
    static std::optional<NSFont> editorFont();
    static std::optional<PropertyList> preferenceValue(std::string_view key);
    static std::optional<double> zoomFactor(const AXUIElement& element);
    static std::optional<std::string> bundleVersion(const std::string& bundleURL);
};

// The platform's numeric string comparison: runs of digits compare as numbers. −1, 0 or 1.
int numericCompare(std::string_view a, std::string_view b);

namespace detail {
// Starts every once-per-process reading of this subsystem over (the registrations, the
// readers' configurations, the BBEdit version answers, the font cache), for tests.
void resetTypingAttributeStateForTesting();
void resetWordFontRegistration();
void resetTerminalConfigurations();
}  // namespace detail

}  // namespace quillet
