/*
 * Turns an application's bundle identifier into the label its latency samples are reported under.
 * Applications in a fixed list keep their own identifier; others are reduced to a coarse kind such
 * as "office" or "native", so an unlisted identifier does not appear in a label. The kind comes
 * from a chain of exact matches, and its text from a table indexed by AppKind. The same list and
 * chain are offered to the signposts through the ApplicationSegments interface.
 */
#include "telemetry/latency_telemetry_segments.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "fieldcontext/cursor_attributes.h"

namespace quillet::LatencyTelemetry {

namespace {

using Group = std::initializer_list<std::string_view>;

// Whole identifiers are compared, case included: a prefix or a helper's longer identifier does not
// match.
bool contains(Group group, std::string_view bundleIdentifier) {
    for (std::string_view member : group)
        if (member == bundleIdentifier) return true;
    return false;
}

class TelemetrySegments final : public Signposts::ApplicationSegments {
public:
    bool isKnownApplication(std::string_view bundleIdentifier) const override {
        return reportedApplications().contains(bundleIdentifier);
    }
    // Gives the kind even for a listed application; the choice between identifier and kind is made
    // in appSegmentLabel(), while a caller of this interface can ask isKnownApplication() itself.
    std::string segmentName(std::string_view bundleIdentifier) const override {
        return std::string(appSegment(appSegmentForBundleIdentifier(bundleIdentifier)));
    }
};

}  // namespace

// Identifiers in this list leave appSegmentLabel() unchanged, so adding one splits it out of its
// kind's label. The transparent comparison lets a string_view be looked up without building a
// string.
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

AppKind appSegmentForBundleIdentifier(std::string_view bundleIdentifier) {
    const std::string identifier(bundleIdentifier);
    // The first match wins, so the two shared sets take precedence over the groups below if an
    // identifier is in both.
    if (CursorAttributes::terminalBundleIdentifiers().contains(identifier)) return AppKind::terminal;
    if (CursorAttributes::firefoxFamilyBundleIdentifiers().contains(identifier)) return AppKind::firefox;
    if (contains({"com.apple.Safari", "com.apple.SafariTechnologyPreview", "com.kagi.kagimacOS"}, bundleIdentifier))
        return AppKind::safari;
    if (contains({"com.google.Chrome", "com.google.Chrome.canary", "com.brave.Browser", "com.microsoft.edgemac",
                  "com.vivaldi.Vivaldi", "company.thebrowser.Browser", "com.openai.atlas"},
                 bundleIdentifier))
        return AppKind::chromium;
    if (contains({"com.microsoft.VSCode", "com.todesktop.230313mzl4w4u92", "com.visualstudio.code.oss", "dev.zed.Zed",
                  "com.exafunction.windsurf"},
                 bundleIdentifier))
        return AppKind::electronIde;
    if (contains({"com.microsoft.Word", "com.microsoft.Excel", "com.microsoft.Powerpoint", "com.microsoft.onenote.mac"},
                 bundleIdentifier))
        return AppKind::office;
    if (contains({"com.apple.iWork.Pages", "com.apple.iWork.Numbers", "com.apple.iWork.Keynote"}, bundleIdentifier))
        return AppKind::iwork;
    if (contains({"com.apple.mail", "com.microsoft.Outlook", "com.mimestream.Mimestream", "com.readdle.SparkDesktop"},
                 bundleIdentifier))
        return AppKind::email;
    if (contains({"com.tinyspeck.slackmacgap", "com.hnc.Discord", "notion.id", "md.obsidian",
                  "org.whispersystems.signal-desktop"},
                 bundleIdentifier))
        return AppKind::webOther;
    // Reached by identifiers that no set or group holds. An application without an identifier is
    // another case: appSegmentLabel() gives it "other".
    return AppKind::native;
}

std::string_view appSegment(AppKind kind) {
    // Indexed by the enum's numeric value, so the names must stand in the order in which AppKind
    // declares its kinds; a kind added there needs its name at the same position here.
    static constexpr std::array<std::string_view, 12> names = {
        "terminal", "chromium", "firefox", "safari",   "electronIde", "office",
        "iwork",    "email",    "gdocs",   "webOther", "native",      "other",
    };
    return names[static_cast<std::size_t>(kind)];
}

// From the most specific to the least: "com.apple.Safari" is listed and stays as it is,
// "com.microsoft.Excel" is not and falls to its kind, "office", and no identifier at all gives
// "other".
std::string appSegmentLabel(const std::optional<std::string>& bundleIdentifier) {
    if (!bundleIdentifier) return std::string(appSegment(AppKind::other));
    if (reportedApplications().contains(*bundleIdentifier)) return *bundleIdentifier;
    return std::string(appSegment(appSegmentForBundleIdentifier(*bundleIdentifier)));
}

const Signposts::ApplicationSegments& applicationSegments() {
    // Built on first use and kept until the process ends, so callers may hold on to the reference.
    static const TelemetrySegments segments;
    return segments;
}

}  // namespace quillet::LatencyTelemetry
