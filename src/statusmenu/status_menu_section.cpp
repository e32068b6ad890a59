#include "statusmenu/status_menu_section.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "completion/manager/shortcut_listener.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "history/history_settings.h"
#include "platform/appkit/ns_menu.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/system/bundle.h"
#include "platform/system/localized_string.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "statusmenu/status_item.h"
#include "statusmenu/status_menu_preferences.h"
#include "storage/overrides/app_overrides_manager.h"
#include "ui/menu_explanation_view.h"

namespace quillet {

namespace {

using Keys = ShortcutPreferenceKeys;

std::optional<std::int64_t> parseStrictInteger(std::string_view piece) {
    std::string_view digits = piece;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes a minus but not a plus; the range check is its own.
    const std::string_view number = piece.front() == '+' ? digits : piece;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::string localized(std::string_view key, std::string_view comment) { return NSLocalizedString(key, comment); }

std::string filled(std::string_view key, std::string_view comment, const std::string& text) {
    return stringWithFormat(NSLocalizedString(key, comment), {text});
}

// The stored shortcut of a setting, when it is stored and decodes.
std::optional<Shortcut> storedShortcut(std::string_view key) {
    const auto data = MainAppPreferences::sharedInstance().storedData(key);
    if (!data) return std::nullopt;
    return Shortcut::unarchive(*data);
}

// The shortcut's key as a menu's key equivalent: a letter in lower case, as menus take them.
void setKeyEquivalent(NSMenuItem& item, std::string_view shortcutKey) {
    const auto shortcut = storedShortcut(shortcutKey);
    if (!shortcut) return;
    auto key = shortcut->keyCodeString();
    if (!key || key->empty()) return;
    if (key->size() == 1 && (*key)[0] >= 'A' && (*key)[0] <= 'Z') (*key)[0] = static_cast<char>((*key)[0] - 'A' + 'a');
    item.keyEquivalent = std::move(*key);
    item.keyEquivalentModifierMask = shortcut->modifierFlags();
}

bool isPlainTab(const Shortcut& shortcut) { return shortcut.keyCode() == kVK_Tab && shortcut.modifierFlags() == 0; }

std::shared_ptr<NSMenuItem> makeItem(std::string title, std::string_view action) {
    return std::make_shared<NSMenuItem>(std::move(title),
                                        action.empty() ? nullptr : statusMenuAction(std::string(action)));
}

std::string ownBundleIdentifier() {
    const std::string& main = Bundle::main().bundleIdentifier();
    return main.empty() ? std::string(kBundleIdentifier) : main;
}

AppOverrides resolvedOverrides(std::string_view bundleIdentifier, std::optional<std::string_view> host) {
    const std::string canonical = AppOverridesManager::canonicalBundleIdentifier(bundleIdentifier);
    return AppOverridesManager::shared().resolve(std::optional<std::string_view>(canonical), host);
}

bool pausedUntilLater(const std::map<std::string, Date>& pausedTargets, const std::string& key, Date now) {
    const auto found = pausedTargets.find(key);
    return found != pausedTargets.end() && found->second > now;
}

}  // namespace

std::string formatWithRoundedNumber(std::string_view format, double value) {
    const std::size_t at = format.find("%.0f");
    if (at == std::string_view::npos) return std::string(format);
    const int length = std::snprintf(nullptr, 0, "%.0f", value);
    std::string number(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) std::snprintf(number.data(), number.size() + 1, "%.0f", value);
    std::string text(format.substr(0, at));
    text += number;
    text += format.substr(at + 4);
    return text;
}

std::vector<std::int64_t> parsePauseDurations(const std::optional<std::string>& stored, std::int64_t shortDuration,
                                              std::int64_t longDuration) {
    std::vector<std::int64_t> durations;
    if (stored) {
        std::string_view rest = *stored;
        while (true) {
            const std::size_t comma = rest.find(',');
            if (const auto value = parseStrictInteger(rest.substr(0, comma))) durations.push_back(*value);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (!durations.empty()) return durations;
    return {shortDuration, longDuration, 3600, -1};
}

const std::vector<std::int64_t>& pauseDurations() {
    static const std::vector<std::int64_t> durations = parsePauseDurations(
        MainAppPreferences::sharedInstance().storedString(Keys::pauseDurationList),
        ShortcutListener::temporaryDisableDuration(), StatusMenuPreferences::longPauseDurationObserver().value());
    return durations;
}

CompletionsSection::CompletionsSection(std::vector<std::int64_t> durations) : durations_(std::move(durations)) {}

void CompletionsSection::add(const std::shared_ptr<NSRunningApplication>& frontApplication, NSMenu& menu,
                             const CompletionsSectionState& state) const {
    if (!state.pausedTargets) return;
    const std::map<std::string, Date>& pausedTargets = *state.pausedTargets;
    const Date now = Date::now();

    if (state.disabledUntil && *state.disabledUntil > now) {
        addPausedTargetItems(now, *state.disabledUntil, "enableCompletionsGlobally:", std::nullopt, std::nullopt, false,
                             menu);
        return;
    }

    if (!frontApplication) return;
    const auto current = NSRunningApplication::current();
    if (current && current->processIdentifier() == frontApplication->processIdentifier()) return;
    const auto& bundle = frontApplication->bundleIdentifier();
    const auto& name = frontApplication->localizedName();
    if (!bundle || !name || *bundle == ownBundleIdentifier()) return;
    const std::string& bundleIdentifier = *bundle;

    if (pausedUntilLater(pausedTargets, bundleIdentifier, now)) {
        addPausedTargetItems(now, pausedTargets.at(bundleIdentifier),
                             "enableCompletionsForApplication:", bundleIdentifier, name, false, menu);
        return;
    }
    if (resolvedOverrides(bundleIdentifier, std::nullopt).completionsDisabled.value_or(false)) {
        addPausedTargetItems(now, Date::distantFuture(), "includeApplication:", bundleIdentifier, name, false, menu);
        return;
    }

    std::optional<std::string> domainKey;
    if (state.domain) {
        domainKey = std::string(kDomainTargetPrefix) + *state.domain;
        if (pausedUntilLater(pausedTargets, *domainKey, now)) {
            addPausedTargetItems(now, pausedTargets.at(*domainKey), "enableCompletionsForApplication:", domainKey,
                                 state.domain, true, menu);
            return;
        }
        if (resolvedOverrides(bundleIdentifier, std::string_view(*state.domain)).completionsDisabled.value_or(false)) {
            addPausedTargetItems(now, Date::distantFuture(), "includeApplication:", domainKey, state.domain, true,
                                 menu);
            return;
        }
        addDisableTargetItem(
            filled("Disable Completions on %@", "Status Item Menu: Disable Completions on Domain.", *state.domain),
            *domainKey, menu);
    }
    addDisableTargetItem(
        filled("Disable Completions in %@", "Status Item Menu: Disable Completions in Application.", *name),
        bundleIdentifier, menu);
    menu.addItem(makeDurationsSubmenuItem(
        localized("Disable Completions Globally", "Status Item Menu: Disable Completions Everywhere."),
        "disableCompletionsGlobally:", std::nullopt));

    if (HistorySettings::trainingDataEnabled().value()) {
        auto applicationItem = makeRecordingItem(bundleIdentifier, *name);
        // An action on the application's item means recording is off there: the page follows it.
        const bool recordingOff = applicationItem->action != nullptr;
        menu.addItem(std::move(applicationItem));
        if (domainKey && !recordingOff) menu.addItem(makeRecordingItem(*domainKey, *state.domain));
    }
}

void CompletionsSection::addPausedTargetItems(Date now, Date end, std::string_view action,
                                              const std::optional<std::string>& target,
                                              const std::optional<std::string>& name, bool isDomain,
                                              NSMenu& menu) const {
    std::string title;
    if (end != Date::distantFuture()) {
        const double remaining = end.timeIntervalSince(now);
        const std::string text =
            remaining <= 60
                ? formatWithRoundedNumber(localized("Completions disabled for the next %.0f seconds",
                                                    "Status Item Menu: Completions disabled for the next seconds."),
                                          remaining)
                : formatWithRoundedNumber(localized("Completions disabled for the next %.0f minutes",
                                                    "Status Item Menu: Completions disabled for the next minutes."),
                                          remaining / 60);
        const std::string line =
            name ? filled(
                       "%@: ", "Status Item Menu: Prefix for app-specific completions being disabled, '<App Name>: '.",
                       *name) +
                       text
                 : text;
        menu.addItem(makeItem(line, {}));
        if (!name) {
            title = localized("Resume Completions", "Status Item Menu: Enable temporarily disabled completions.");
        } else if (isDomain) {
            title = filled("Resume Completions on %@",
                           "Status Item Menu: Enable temporarily disabled completions on Domain.", *name);
        } else {
            title = filled("Resume Completions in %@",
                           "Status Item Menu: Enable temporarily disabled completions in Application.", *name);
        }
    } else if (!name) {
        title = localized("Enable Completions", "Status Item Menu: Enable completions.");
    } else if (isDomain) {
        title = filled("Enable Completions on %@", "Status Item Menu: Enable completions on Domain.", *name);
    } else {
        title = filled("Enable Completions in %@", "Status Item Menu: Enable completions in Application.", *name);
    }

    auto item = makeItem(std::move(title), action);
    if (target) item->representedObject = *target;
    if (!target) {
        setKeyEquivalent(*item, Keys::globalToggleShortcutKey);
    } else if (!isDomainTarget(*target)) {
        setKeyEquivalent(*item, Keys::temporaryToggleShortcutKey);
    }
    menu.addItem(std::move(item));
}

void CompletionsSection::addDisableTargetItem(const std::string& title, const std::string& target, NSMenu& menu) const {
    auto item = makeDurationsSubmenuItem(title, "excludeApplication:", target);
    if (!isDomainTarget(target)) {
        const auto full = storedShortcut(Keys::acceptFullCompletionShortcutKey);
        const auto nextWord = storedShortcut(Keys::acceptNextWordShortcutKey);
        if (full && nextWord && (isPlainTab(*full) || isPlainTab(*nextWord))) {
            NSMenu& submenu = *item->submenu();
            submenu.addItem(NSMenuItem::separator());
            const bool tabOff = resolvedOverrides(target, std::nullopt).tabShortcutsDisabled.value_or(false);
            auto toggle = makeItem(
                tabOff ? localized("Enable Completions with the Tab Key", "Status Item Menu: Enable Tab Shortcuts.")
                       : localized("Disable Completions with the Tab Key", "Status Item Menu: Disable Tab Shortcuts."),
                "toggleTabShortcuts:");
            toggle->representedObject = target;
            submenu.addItem(std::move(toggle));
            if (!tabOff) {
                auto explanation = std::make_shared<NSMenuItem>();
                explanation->view = MenuExplanationView::make(localized(
                    "Toggling this allows you to continue using ⇥ for other purposes (e.g. indenting, switching "
                    "fields), while keeping Quillet's other shortcut available. As an alternative, you can press ⌥⇥ "
                    "or ⌥-click the Quillet icon to simulate pressing the ⇥ key.",
                    "Status Item Menu: Explanation for disabling the Tab shortcut in a specific app."));
                submenu.addItem(std::move(explanation));
            }
        }
    }
    menu.addItem(std::move(item));
}

std::shared_ptr<NSMenuItem> CompletionsSection::makeDurationsSubmenuItem(
    const std::string& title, std::string_view action, const std::optional<std::string>& target) const {
    auto item = makeItem(title, {});
    item->setSubmenu(makeDurationsMenu(action, target));
    return item;
}

std::shared_ptr<NSMenu> CompletionsSection::makeDurationsMenu(std::string_view action,
                                                              const std::optional<std::string>& target) const {
    auto menu = std::make_shared<NSMenu>();
    for (const std::int64_t duration : durations_) {
        if (duration < 0) menu->addItem(NSMenuItem::separator());
        menu->addItem(makeDurationItem(duration, action, target));
    }
    return menu;
}

std::shared_ptr<NSMenuItem> CompletionsSection::makeDurationItem(std::int64_t duration, std::string_view action,
                                                                 const std::optional<std::string>& target) const {
    const std::string title =
        duration < 1 ? localized("Indefinitely", "Status Item Menu: Disable Completions forever.")
                     : stringWithFormat(localized("For the next %d minutes",
                                                  "Status Item Menu: Disable Completions for the next minutes."),
                                        {duration / 60});
    auto item = makeItem(title, action);
    if (duration != 0) item->tag = duration;
    if (!target) {
        if (duration < 0) setKeyEquivalent(*item, Keys::globalToggleShortcutKey);
        return item;
    }
    item->representedObject = *target;
    if (!isDomainTarget(*target) && duration == ShortcutListener::temporaryDisableDuration()) {
        setKeyEquivalent(*item, Keys::temporaryToggleShortcutKey);
    }
    return item;
}

std::shared_ptr<NSMenuItem> CompletionsSection::makeRecordingItem(const std::string& target,
                                                                  const std::string& name) const {
    const bool isDomain = isDomainTarget(target);
    const bool recordingOff =
        isDomain ? AppOverridesManager::shared()
                       .resolve(std::optional<std::string_view>(""),
                                std::string_view(target).substr(kDomainTargetPrefix.size()))
                       .trainingDataCollectionDisabled.value_or(false)
                 : AppOverridesManager::shared().boolOverride("trainingDataCollectionDisabled", target, std::nullopt);
    if (recordingOff) {
        auto item = makeItem(
            isDomain
                ? filled("Record Your Writing on %@",
                         "Status Item Menu: Enable writing recording (formerly training data collection) on Domain.",
                         name)
                : filled("Record Your Writing in %@",
                         "Status Item Menu: Enable writing recording (formerly training data collection) in "
                         "Application.",
                         name),
            "enableTrainingDataCollection:");
        item->representedObject = target;
        return item;
    }
    auto item = makeItem(
        isDomain
            ? filled("Recording Your Writing on %@",
                     "Status Item Menu: Writing recording (formerly training data collection) on Domain.", name)
            : filled("Recording Your Writing in %@",
                     "Status Item Menu: Writing recording (formerly training data collection) in Application.", name),
        {});
    auto submenu = std::make_shared<NSMenu>();
    auto stop = makeItem(localized("Stop Recording", "Status Item Menu: Disable Training Data Collection."),
                         "disableTrainingDataCollection:");
    stop->representedObject = target;
    submenu->addItem(std::move(stop));
    auto erase = makeItem(
        localized("Stop and Erase All Data", "Status Item Menu: Disable Training Data Collection and Erase Data."),
        "disableAndEraseTrainingData:");
    erase->representedObject = target;
    submenu->addItem(std::move(erase));
    item->setSubmenu(std::move(submenu));
    return item;
}

std::shared_ptr<NSMenu> CompletionsSection::accessoryMenu(const std::shared_ptr<NSRunningApplication>& frontApplication,
                                                          const CompletionsSectionState& state) const {
    auto menu = std::make_shared<NSMenu>();
    addAttentionIssueItems(*menu);
    add(frontApplication, *menu, state);
    menu->addItem(NSMenuItem::separator());
    menu->addItem(makeItem(localized("Hide this Button", "Status Item Menu: Hide Accessory Buttons."),
                           "toggleAccessoryButtons:"));
    menu->addItem(NSMenuItem::separator());
    menu->addItem(localized("Quillet Settings", "Status Item Menu: Open Preferences."),
                  statusMenuAction("openSettings:"), ",");
    menu->addItem(localized("Contact Support", "Status Item Menu: Contact Support."),
                  statusMenuAction("contactSupport:"));
    menu->addItem(localized("Quit Quillet", "Status Item Menu: Quit."), statusMenuAction("quit:"), "q");
    return menu;
}

std::shared_ptr<NSMenu> buildAccessoryButtonMenu(const std::shared_ptr<NSRunningApplication>& frontApplication,
                                                 const CompletionsSectionState& state) {
    return CompletionsSection().accessoryMenu(frontApplication, state);
}

void addCompletionsSection(const std::shared_ptr<NSRunningApplication>& frontApplication, NSMenu& menu,
                           const StatusMenuInputs& inputs, const std::optional<std::string>& domain) {
    CompletionsSection().add(frontApplication, menu, {inputs.disabledUntil, inputs.pausedTargets, domain});
}

}  // namespace quillet
