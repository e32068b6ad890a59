/*
 * Turns an application's bundle identifier into the label that samples and signposts are sorted
 * by. An identifier is first given a kind, by the terminal and Firefox sets of CursorAttributes,
 * then by the groups here, and otherwise as native. Applications in the reported set are labelled
 * with their own identifier, and the rest with the name of their kind. The signpost side reaches
 * the same tables through an interface object. The tables are function-local statics, built on
 * first use and not changed afterwards.
 */
#include "telemetry/latency/latency_telemetry_segments.h"

#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fieldcontext/cursor_attributes.h"

namespace quillet::LatencyTelemetry {

namespace {

using Group = std::vector<std::string_view>;

// After the terminal and Firefox sets, in the order they are tested.
constexpr std::array<AppKind, 7> kGroupKinds = {AppKind::safari,  AppKind::chromium, AppKind::electronIde,
                                                AppKind::office,  AppKind::iwork,    AppKind::email,
                                                AppKind::webOther};

// Position ties each group to its kind: groups()[i] belongs to kGroupKinds[i], so both lists must
// be reordered or extended together. The views point at string literals, which live as long as the
// program.
const std::array<Group, 7>& groups() {
    static const std::array<Group, 7> all = {
        Group{"com.apple.Safari", "com.apple.SafariTechnologyPreview", "com.kagi.kagimacOS"},
        Group{"com.google.Chrome", "com.google.Chrome.canary", "com.brave.Browser", "com.microsoft.edgemac",
              "com.vivaldi.Vivaldi", "company.thebrowser.Browser", "com.openai.atlas"},
        Group{"com.microsoft.VSCode", "com.todesktop.230313mzl4w4u92", "com.visualstudio.code.oss", "dev.zed.Zed",
              "com.exafunction.windsurf"},
        Group{"com.microsoft.Word", "com.microsoft.Excel", "com.microsoft.Powerpoint", "com.microsoft.onenote.mac"},
        Group{"com.apple.iWork.Pages", "com.apple.iWork.Numbers", "com.apple.iWork.Keynote"},
        Group{"com.apple.mail", "com.microsoft.Outlook", "com.mimestream.Mimestream", "com.readdle.SparkDesktop"},
        Group{"com.tinyspeck.slackmacgap", "com.hnc.Discord", "notion.id", "md.obsidian",
              "org.whispersystems.signal-desktop"},
    };
    return all;
}

// An exact, case-sensitive match by linear search, which suits groups of at most seven entries.
bool contains(const Group& group, std::string_view bundleIdentifier) {
    for (std::string_view member : group)
        if (member == bundleIdentifier) return true;
    return false;
}

// Stateless adapter to the signposts' interface. Its segment name is that of the kind even for a
// reported application: "com.google.Chrome" gives "chromium" here, whereas appSegmentLabel returns
// the identifier itself.
class TelemetrySegments final : public Signposts::ApplicationSegments {
public:
    bool isKnownApplication(std::string_view bundleIdentifier) const override {
        // The set's transparent std::less<> lets the view be looked up without building a string.
        return reportedApplications().contains(bundleIdentifier);
    }
    std::string segmentName(std::string_view bundleIdentifier) const override {
        return std::string(appSegment(appSegmentForBundleIdentifier(bundleIdentifier)));
    }
};

}  // namespace

// Membership decides only whether an application appears under its own identifier; it has no
// influence on the kind, which comes from the sets and groups.
const std::set<std::string, std::less<>>& reportedApplications() {
    static const std::set<std::string, std::less<>> applications = {
        "com.apple.Safari",
        "com.google.Chrome",
        "org.mozilla.firefox",
        "company.thebrowser.Browser",
        "com.microsoft.edgemac",
        "com.brave.Browser",
        "com.vivaldi.Vivaldi",
        "com.kagi.kagimacOS",
        "com.apple.Terminal",
        "com.googlecode.iterm2",
        std::string(CursorAttributes::ghosttyBundleIdentifier),
        "dev.warp.Warp-Stable",
        "com.microsoft.VSCode",
        "com.todesktop.230313mzl4w4u92",
        "com.apple.dt.Xcode",
        "dev.zed.Zed",
        "com.sublimetext.4",
        "com.barebones.bbedit",
        "com.apple.TextEdit",
        "com.apple.mail",
        "com.microsoft.Outlook",
        "com.mimestream.Mimestream",
        "com.readdle.SparkDesktop",
        "com.tinyspeck.slackmacgap",
        "com.hnc.Discord",
        "com.microsoft.teams2",
        "ru.keepcoder.Telegram",
        "net.whatsapp.WhatsApp",
        "org.whispersystems.signal-desktop",
        "com.apple.MobileSMS",
        "com.apple.Notes",
        "notion.id",
        "md.obsidian",
        "net.shinyfrog.bear",
        "com.lukilabs.lukiapp",
        "com.apple.iWork.Pages",
        "com.microsoft.Word",
    };
    return applications;
}

// The first match wins, so an identifier in the terminal or Firefox set never reaches the groups.
// The kinds gdocs and other are not returned from here.
AppKind appSegmentForBundleIdentifier(std::string_view bundleIdentifier) {
    const std::string identifier(bundleIdentifier);
    if (CursorAttributes::terminalBundleIdentifiers().contains(identifier)) return AppKind::terminal;
    if (CursorAttributes::firefoxFamilyBundleIdentifiers().contains(identifier)) return AppKind::firefox;
    for (std::size_t i = 0; i < groups().size(); ++i)
        if (contains(groups()[i], bundleIdentifier)) return kGroupKinds[i];
    return AppKind::native;
}

std::string_view appSegment(AppKind kind) {
    // Indexed by the enumerator's value, without a bounds check: the names must follow the order
    // of AppKind, and a new kind needs its name at the same position.
    static constexpr std::array<std::string_view, 12> names = {
        "terminal", "chromium", "firefox", "safari",   "electronIde", "office",
        "iwork",    "email",    "gdocs",   "webOther", "native",      "other",
    };
    return names[static_cast<std::size_t>(kind)];
}

std::string appSegmentLabel(const std::optional<std::string>& bundleIdentifier) {
    // No identifier at all is "other", which keeps it apart from an unlisted application, labelled
    // "native".
    if (!bundleIdentifier) return std::string(appSegment(AppKind::other));
    // Every sample and signpost asks: one lookup in the labels of the identifiers any group or
    // the reported set names, made once by the rules above; every other identifier is native.
    static const std::unordered_map<std::string, std::string> labels = [] {
        std::unordered_map<std::string, std::string> out;
        const auto add = [&](const std::string& identifier) {
            // An identifier may arrive from several lists; emplace keeps the first entry, and a
            // repeat would compute the same label anyway. "com.google.Chrome" is reported and
            // keeps its identifier, while "com.google.Chrome.canary" becomes "chromium".
            out.emplace(identifier, reportedApplications().contains(identifier)
                                        ? identifier
                                        : std::string(appSegment(appSegmentForBundleIdentifier(identifier))));
        };
        for (const std::string& identifier : reportedApplications()) add(identifier);
        for (const std::string& identifier : CursorAttributes::terminalBundleIdentifiers()) add(identifier);
        for (const std::string& identifier : CursorAttributes::firefoxFamilyBundleIdentifiers()) add(identifier);
        for (const Group& group : groups()) {
            for (std::string_view identifier : group) add(std::string(identifier));
        }
        return out;
    }();
    const auto found = labels.find(*bundleIdentifier);
    // The same answer the rules give for an identifier in no list, so leaving it out of the map
    // loses nothing.
    return found != labels.end() ? found->second : std::string(appSegment(AppKind::native));
}

// The object is static, so callers may keep the reference.
const Signposts::ApplicationSegments& applicationSegments() {
    static const TelemetrySegments segments;
    return segments;
}

}  // namespace quillet::LatencyTelemetry
