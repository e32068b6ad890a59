/*
 * Holds the overrides that ship with the program, as lists of application identifiers and web
 * domains turned into a map of entries by key. Three results draw on these lists: the override
 * entries themselves, the notes explaining why a toggle does not help in some apps, and the sets
 * of defaults looked up by setting name. Sharing the lists keeps them in step, so a change to one
 * can show up in more than one result. Each table is built on first use and then returned by
 * reference for the rest of the run.
 */
#include "storage/overrides/built_in_overrides.h"

#include <algorithm>
#include <initializer_list>

#include "fieldcontext/cursor_attributes.h"
#include "foundation/password_managers.h"
#include "platform/system/bundle.h"
#include "preferences/urlcommands/url_command.h"
#include "storage/overrides/app_overrides_manager.h"

namespace quillet {

namespace {

using Field = std::optional<bool> AppOverrides::*;

// A literal, so its data ends in NUL.
constexpr const char* kGhosttyIdentifier = CursorAttributes::ghosttyBundleIdentifier.data();
// Named once because both the smart quotes list and the completions list contain it.
constexpr const char* kTinctaIdentifier = "com.mrFridge.Tincta";

// Code editors, development environments and terminals: smart quotes off.
const std::vector<std::string>& codeEditors() {
    // A static local is built on the first call, and the language guarantees that concurrent first
    // calls build it once. Terminals and several editors appear here but not in the completions
    // list, so being listed here turns off smart quotes and nothing else.
    static const std::vector<std::string> identifiers = {
        "com.apple.dt.Xcode",
        "com.apple.dt.IDE.Cocoa-Simulator",
        "com.apple.Xcode",
        "com.apple.InterfaceBuilder3",
        "org.editra.Editra",
        "com.apple.Terminal",
        "com.googlecode.iterm2",
        "dev.warp.Warp-Stable",
        kGhosttyIdentifier,
        kTinctaIdentifier,
        "se.hunch.kod",
        "com.sublimetext.2",
        "com.sublimetext.3",
        "com.github.atom",
        "com.barebones.bbedit",
        "com.microsoft.VSCode",
        "com.microsoft.VSCodeInsiders",
        "com.todesktop.230313mzl4w4u92",
        "com.exafunction.windsurf",
        "com.google.android.studio",
        "com.google.android.studio-EAP",
        "com.jetbrains.intellij",
        "com.jetbrains.intellij-EAP",
        "com.jetbrains.intellij.ce",
        "com.jetbrains.intellij.ce-EAP",
        "com.jetbrains.AppCode",
        "com.jetbrains.PhpStorm",
        "com.jetbrains.PhpStorm-EAP",
        "com.jetbrains.CLion",
        "com.jetbrains.CLion-EAP",
        "com.jetbrains.pycharm",
        "com.jetbrains.pycharm-EAP",
        "com.jetbrains.pycharm.ce",
        "com.jetbrains.pycharm.ce-EAP",
        "com.jetbrains.goland-EAP",
        "com.jetbrains.rider",
        "com.jetbrains.rider-EAP",
        "com.jetbrains.rubymine",
        "com.jetbrains.rubymine-EAP",
        "com.mathworks.matlab",
        "org.rstudio.RStudio",
        "com.tinyapp.TablePlus",
        "com.tinyapp.TablePlus-setapp",
    };
    return identifiers;
}

// Applications that need the enhanced accessibility interface switched on.
constexpr const char* kEnhancedUserInterfaceApps[] = {
    "com.google.Chrome",
    "com.google.Chrome.canary",
    "com.google.Chrome.beta",
    "com.google.Chrome.dev",
    "org.chromium.Chromium",
    "com.vivaldi.Vivaldi",
    "ru.yandex.desktop.yandex-browser",
    "com.operasoftware.Opera",
    "com.brave.Browser",
    "com.ghostbrowser.gb1",
    "com.microsoft.edgemac",
    "com.microsoft.edgemac.Beta",
    "com.microsoft.edgemac.Dev",
    "com.bookry.wavebox",
    "com.gener8.Browser",
    "net.imput.helium",
    "org.mozilla.thunderbird",
    "org.mozilla.betterbird",
    "com.microsoft.Word",
    "com.microsoft.Outlook",
    "com.microsoft.teams2",
    "org.mozilla.firefox",
    "org.mozilla.firefoxdeveloperedition",
    "org.mozilla.com.zen.browser",
    "app.zen-browser.zen",
    "com.pushplaylabs.sidekick",
    "company.thebrowser.Browser",
    "company.thebrowser.browser",
    "company.thebrowser.dia",
    "de.iridiumbrowser",
    "com.naver.Whale",
    "com.openai.atlas",
    "com.openai.atlas.web",
    "ai.perplexity.comet",
    "com.viber.osx",
    "com.apple.iWork.Pages",
    "com.apple.iWork.Keynote",
    "com.apple.iWork.Numbers",
    "com.apple.Pages",
    "com.apple.Keynote",
    "com.apple.Numbers",
    "com.bytedance.macos.feishu",
    "com.bytedance.macos.feishu.iron",
    "com.bytedance.macos.feishu.helper",
    "md.obsidian",
    "com.tinyspeck.slackmacgap",
    "com.hnc.Discord",
    "notion.id",
    "com.linear",
    "abnerworks.Typora",
    "com.bitrixsoft.bitrix24desktop",
    "ch.threema.threema-desktop",
    "ch.threema.threema-work-desktop",
    "ch.threema.threema-onprem-desktop",
    "com.thebrain.dekutron",
};

// Search pages and design tools on the web: completions off.
constexpr const char* kCompletionsDisabledDomains[] = {
    "figma.com",     "google.*",      "google.co.uk", "google.co.jp",   "google.co.in", "google.com.au",
    "google.com.br", "google.com.mx", "bing.*",       "duckduckgo.com", "kagi.com",
};

// Shared by the entries and the legacy defaults, so both build the same key from it.
constexpr const char* kGitHubDomain = "github.com";

// Lists in this code mostly hold bare identifiers; the prefix is added here, when a key is made,
// and it keeps apps and domains apart in one map.
std::string appKey(std::string_view identifier) {
    return std::string(AppOverrides::kAppKeyPrefix) + std::string(identifier);
}
// Wildcards such as those in "google.*" or "*.sharepoint.com" pass through unchanged and become
// part of the key.
std::string domainKey(std::string_view pattern) {
    return std::string(AppOverrides::kDomainKeyPrefix) + std::string(pattern);
}

// Holds finished keys rather than bare identifiers because it mixes apps with domains. Callers
// must not add a prefix again.
const std::vector<std::string>& emojiSearchDisabledKeys() {
    static const std::vector<std::string> keys = {
        appKey("com.tinyspeck.slackmacgap"),
        appKey("notion.id"),
        appKey("com.hnc.Discord"),
        appKey("net.whatsapp.WhatsApp"),
        domainKey("slack.com"),
        domainKey("app.slack.com"),
        domainKey("notion.so"),
        domainKey("discord.com"),
        domainKey("web.whatsapp.com"),
    };
    return keys;
}

// Bare identifiers: inCodeOverrides adds the app prefix, while legacyImportDefaults hands them out
// as they are. Both spellings of the Browser identifier are listed because the lookup sets compare
// by exact case.
constexpr const char* kTextMirroringApps[] = {
    "company.thebrowser.Browser", "company.thebrowser.browser", "company.thebrowser.dia", "com.viber.osx",
    "com.microsoft.Word",
};

// An app may appear in several lists. The second Teams identifier, for one, is also in the
// enhanced interface list and gets the non-breaking space workaround.
constexpr const char* kSpaceKeyEventApps[] = {
    "com.microsoft.teams",         "com.microsoft.teams.helper", "com.microsoft.teams2",
    "com.microsoft.teams2.helper", "com.google.Chrome",
};

constexpr const char* kPasteAndMatchStyleApps[] = {"com.smallcubed.mailmaven", "com.microsoft.Outlook"};

// Collects entries while letting several lists add to the same key. Indexing the map creates an
// empty entry on first touch and returns the existing one later, so settings add up:
// com.microsoft.Outlook ends with the enhanced interface, the paste-and-match-style workaround and
// a chunk size of 20 in one entry.
class Builder {
public:
    // The field is a pointer to member, which lets one method serve all the boolean settings. It
    // can only switch a setting on, so naming a key twice for the same field makes no difference.
    void set(const std::string& key, Field field) { (entries_[key].*field) = true; }
    // Needed beside setAppsIn because a braced list gives a template parameter nothing to deduce
    // its type from.
    void setApps(std::initializer_list<std::string_view> identifiers, Field field) {
        for (std::string_view identifier : identifiers) set(appKey(identifier), field);
    }
    template <class Range>
    void setAppsIn(const Range& identifiers, Field field) {
        for (const auto& identifier : identifiers) set(appKey(identifier), field);
    }
    // Assigns rather than adds, so if a key were given two sizes the later call would win.
    void setChunkSize(const std::string& key, std::int64_t size) { entries_[key].stringInjectionChunkSize = size; }
    // Moves the map out, so this is the last call to make on a builder.
    AppOverridesByKey take() { return std::move(entries_); }

private:
    AppOverridesByKey entries_;
};

// Expects a web host that is not empty; compatibilityNote checks that first. The fragment brings
// its own "#", and an empty one links to the page as a whole.
std::string compatibilityLink(std::string_view fragment) {
    return "https://" + URLCommand::webHost() + "/compatibility" + std::string(fragment);
}

// Without a web host there is no page to link to, so the note names the notes plainly.
std::string compatibilityNote(std::initializer_list<std::string_view> opening, std::string_view fragment) {
    // The pieces are joined in order and must end inside an unfinished Markdown link, at "[our
    // compatibility notes](", because the rest of this function closes it. The "{appName}" piece
    // stays in the text as a placeholder.
    std::string note;
    for (std::string_view piece : opening) note += piece;
    if (URLCommand::webHost().empty()) {
        // Must match the end of the openings letter for letter. Without a host, "See [our
        // compatibility notes](" is cut back to "See " and becomes "See our compatibility notes
        // for details."; an opening worded differently would keep its dangling bracket.
        constexpr std::string_view linkStart = "[our compatibility notes](";
        if (note.ends_with(linkStart)) note.resize(note.size() - linkStart.size());
        return note + "our compatibility notes for details.";
    }
    // Supplies the address and the closing parenthesis that the opening left out.
    return note + compatibilityLink(fragment) + ") for details.";
}

}  // namespace

// The one list behind both the completionsDisabled entries and the legacy defaults for that
// setting. Besides editors it names the program's own identifier and apps such as Finder and
// Excel, then appends two groups that are defined elsewhere.
const std::vector<std::string>& AppOverridesManager::completionsDisabledBundleIdentifiers() {
    static const std::vector<std::string> identifiers = [] {
        std::vector<std::string> list = {
            "com.apple.dt.Xcode",
            "com.apple.dt.IDE.Cocoa-Simulator",
            "com.apple.Xcode",
            "com.apple.InterfaceBuilder3",
            "org.editra.Editra",
            kTinctaIdentifier,
            "se.hunch.kod",
            "com.sublimetext.2",
            "com.sublimetext.3",
            "com.github.atom",
            "com.google.android.studio",
            "com.google.android.studio-EAP",
            "com.jetbrains.intellij",
            "com.jetbrains.intellij-EAP",
            "com.jetbrains.intellij.ce",
            "com.jetbrains.intellij.ce-EAP",
            "com.jetbrains.AppCode",
            "com.jetbrains.PhpStorm",
            "com.jetbrains.PhpStorm-EAP",
            "com.jetbrains.CLion",
            "com.jetbrains.CLion-EAP",
            "com.jetbrains.pycharm",
            "com.jetbrains.pycharm-EAP",
            "com.jetbrains.pycharm.ce",
            "com.jetbrains.pycharm.ce-EAP",
            "com.jetbrains.goland-EAP",
            "com.jetbrains.rider",
            "com.jetbrains.rider-EAP",
            "com.jetbrains.rubymine",
            "com.jetbrains.rubymine-EAP",
            "com.mathworks.matlab",
            "org.rstudio.RStudio",
            kBundleIdentifier,
            "com.apple.finder",
            "com.apple.iCal",
            "com.microsoft.Excel",
            "com.apple.Preview",
            "com.getcleanshot.app-setapp",
            "pl.maketheweb.cleanshotx",
            "org.datavyu",
            "com.serato.seratodj",
            "com.moleskine.journey",
            "com.figma.Desktop",
            "com.figma.DesktopBeta",
            "com.runningwithcrayons.Alfred",
            "at.obdev.LaunchBar",
            "com.apple.systempreferences",
        };
        // Appended from the shared list instead of being copied, so a newly added password manager
        // loses completions without an edit here. inCodeOverrides uses the same list again to stop
        // recording in those apps.
        list.insert(list.end(), kPasswordManagerBundleIdentifiers.begin(), kPasswordManagerBundleIdentifiers.end());
        const auto& finalCut = finalCutBundleIdentifiers();
        list.insert(list.end(), finalCut.begin(), finalCut.end());  // the set is sorted
        return list;
    }();
    return identifiers;
}

// Kept as a set of its own, which the completions list also draws from. The std::less<> comparator
// lets callers look up a string_view without building a std::string.
const std::set<std::string, std::less<>>& AppOverridesManager::finalCutBundleIdentifiers() {
    static const std::set<std::string, std::less<>> identifiers = {"com.apple.FinalCutApp", "com.apple.FinalCut",
                                                                   "com.apple.FinalCutTrial"};
    return identifiers;
}

const std::set<std::string, std::less<>>& AppOverridesManager::ownBundleIdentifiers() {
    static const std::set<std::string, std::less<>> identifiers = {kBundleIdentifier};
    return identifiers;
}

// Maps an alternative identifier to the one it stands for: the key is the alias and the value is
// the target.
const std::map<std::string, std::string, std::less<>>& AppOverridesManager::bundleIdentifierAliases() {
    static const std::map<std::string, std::string, std::less<>> aliases = {
        {"com.openai.atlas.web", "com.openai.atlas"}};
    return aliases;
}

// Builds the map once. The calls can run in any order, because each list sets its own field and
// the three chunk size lists share no key. The functions called here must not call back into this
// one, since re-entering the initialisation of a static local is undefined behaviour.
const AppOverridesByKey& AppOverridesManager::inCodeOverrides() {
    static const AppOverridesByKey entries = [] {
        Builder b;
        b.setAppsIn(completionsDisabledBundleIdentifiers(), &AppOverrides::completionsDisabled);
        for (const char* pattern : kCompletionsDisabledDomains) {
            b.set(domainKey(pattern), &AppOverrides::completionsDisabled);
        }
        // Password managers already got completionsDisabled through the first list, so this adds a
        // second setting to entries that exist.
        b.setAppsIn(kPasswordManagerBundleIdentifiers, &AppOverrides::trainingDataCollectionDisabled);
        b.setAppsIn(codeEditors(), &AppOverrides::smartQuotesDisabled);
        b.setAppsIn(kTextMirroringApps, &AppOverrides::textMirroringEnabled);
        b.setApps({"co.180g.Vellum", "com.openai.chat", "com.google.GeminiMacOS", "com.foldingsky.cumbersome",
                   "net.whatsapp.WhatsApp"},
                  &AppOverrides::greySuggestionColorEnabled);
        b.set(domainKey("app.fastmail.com"), &AppOverrides::greySuggestionColorEnabled);
        b.set(domainKey(kGitHubDomain), &AppOverrides::emojiCompletionsDisabled);
        for (const std::string& key : emojiSearchDisabledKeys()) b.set(key, &AppOverrides::emojiSearchDisabled);
        b.setApps({"com.apple.MobileSMS"}, &AppOverrides::ignoreSizeThresholds);
        b.setAppsIn(kEnhancedUserInterfaceApps, &AppOverrides::needsEnhancedUserInterface);
        b.setApps({"com.microsoft.teams2"}, &AppOverrides::requiresNonBreakingSpaceWorkaround);
        b.setAppsIn(kSpaceKeyEventApps, &AppOverrides::requiresSpaceKeyEventWorkaround);
        b.setAppsIn(kPasteAndMatchStyleApps, &AppOverrides::requiresPasteAndMatchStyleWorkaround);

        // 0 pastes, 1 types character by character, more types chunks of that many characters.
        for (const char* app :
             {"com.lukilabs.lukiapp", "com.lukilabs.lukiapp-setapp", "com.microsoft.Outlook", "com.apple.mail"}) {
            b.setChunkSize(appKey(app), 20);
        }
        for (const char* pattern : {"docs.google.com", "*.sharepoint.com", "*.atlassian.net"}) {
            // An explicit 0 is a real setting and not the same as leaving the size unset: when
            // entries are merged, a set 0 wins over another entry's 20.
            b.setChunkSize(domainKey(pattern), 0);
        }
        for (const char* app :
             {"com.finaldraft.finaldraft.v12", "com.finaldraft.finaldraft.v13", "com.freron.MailMate"}) {
            b.setChunkSize(appKey(app), 1);
        }
        return b.take();
    }();
    return entries;
}

// Keyed by bare identifier, without the app prefix that override keys carry. The web host is read
// while the table is built, so a host that changes after the first call does not alter the links.
const std::map<std::string, std::string, std::less<>>& AppOverridesManager::compatibilityNotes() {
    static const std::map<std::string, std::string, std::less<>> notes = [] {
        constexpr std::string_view kNotYet =
            " \u2014 the app doesn't yet expose the accessibility information Quillet needs. See [our compatibility "
            "notes](";
        constexpr std::string_view kNot =
            " \u2014 the app doesn't expose the accessibility information Quillet needs. See [our compatibility "
            "notes](";
        // Built once and shared by the identifiers entered for it below, so their notes cannot
        // drift apart.
        const std::string ghostty =
            compatibilityNote({"This toggle won't help for ", "{appName}", kNotYet}, "#ghostty");
        const std::string warp = compatibilityNote(
            {"{appName}",
             " doesn't provide the access Quillet needs to read or insert text, so this toggle has no effect. See [our "
             "compatibility notes]("},
            "#warp");
        const std::string zed = compatibilityNote({"This toggle won't help for ", "{appName}", kNotYet}, "#zed");
        const std::string zoom = compatibilityNote(
            {"{appName}",
             " doesn't tell Quillet when the text in it changes, so completions can't follow what you type. See [our "
             "compatibility notes]("},
            "");
        const std::string plain = compatibilityNote({"This toggle won't help for ", "{appName}", kNot}, "");

        std::map<std::string, std::string, std::less<>> table;
        // Full strings are needed because the second identifier is put together here, by adding
        // ".debug" to the first.
        for (const std::string& id : {std::string(kGhosttyIdentifier), std::string(kGhosttyIdentifier) + ".debug",
                                      std::string("com.cmuxterm.app")}) {
            // emplace keeps an existing entry, so if an identifier were listed twice the first
            // note would stay.
            table.emplace(id, ghostty);
        }
        table.emplace("dev.warp.Warp-Stable", warp);
        for (const char* id : {"dev.zed.Zed", "dev.zed.Zed-Preview", "dev.zed.Zed-Nightly"}) table.emplace(id, zed);
        table.emplace("us.zoom.xos", zoom);
        for (const char* id : {"com.sublimetext.4", "net.ankiweb.launcher", "net.ankiweb.dtop"})
            table.emplace(id, plain);
        return table;
    }();
    return notes;
}

// Returns the built-in defaults for one setting, found by its field name. Domains carry their
// prefix, while apps are mostly bare identifiers; only the emoji search set has prefixed apps, as
// it copies finished keys. Settings missing from the table, such as greySuggestionColorEnabled or
// needsEnhancedUserInterface, give an empty set even though inCodeOverrides switches them on for
// some apps.
const std::set<std::string, std::less<>>& legacyImportDefaults(std::string_view settingName) {
    using Set = std::set<std::string, std::less<>>;
    static const std::map<std::string, Set, std::less<>> table = [] {
        std::map<std::string, Set, std::less<>> t;
        // Copying into a set removes any duplicates and lets the domain keys join the app
        // identifiers.
        Set completions(AppOverridesManager::completionsDisabledBundleIdentifiers().begin(),
                        AppOverridesManager::completionsDisabledBundleIdentifiers().end());
        for (const char* pattern : kCompletionsDisabledDomains) completions.insert(domainKey(pattern));
        t.emplace("completionsDisabled", std::move(completions));
        t.emplace("smartQuotesDisabled", Set(codeEditors().begin(), codeEditors().end()));
        t.emplace("textMirroringEnabled", Set(std::begin(kTextMirroringApps), std::end(kTextMirroringApps)));
        t.emplace("emojiCompletionsDisabled", Set{domainKey(kGitHubDomain)});
        t.emplace("emojiSearchDisabled", Set(emojiSearchDisabledKeys().begin(), emojiSearchDisabledKeys().end()));
        // This identifier and the one on the next line are written out again in inCodeOverrides,
        // so a change in one place has to be made in the other too.
        t.emplace("ignoreSizeThresholds", Set{"com.apple.MobileSMS"});
        t.emplace("requiresNonBreakingSpaceWorkaround", Set{"com.microsoft.teams2"});
        t.emplace("requiresSpaceKeyEventWorkaround", Set(std::begin(kSpaceKeyEventApps), std::end(kSpaceKeyEventApps)));
        t.emplace("requiresPasteAndMatchStyleWorkaround",
                  Set(std::begin(kPasteAndMatchStyleApps), std::end(kPasteAndMatchStyleApps)));
        return t;
    }();
    // Static so that the reference returned for an unknown setting stays valid after the call.
    static const Set none;
    auto found = table.find(settingName);
    return found == table.end() ? none : found->second;
}

}  // namespace quillet
