/*
 * Decides whether completions are off for an application or for the page it shows, and posts two
 * interface updates to the main queue. Both checks join four plain vetoes (own application,
 * battery setting, pause date, inadmissible table) with the override entries that
 * AppOverridesManager resolves. The application check is the coarse one: it lets an application
 * pass when a domain entry could turn completions back on, and the page check, which knows the
 * host, settles it. The shorter overloads fill EligibilitySources from the shared objects. Each
 * update is a pair: one function enqueues with a weak pointer, the other asserts the main thread
 * and does the work.
 */
#include "accessibility/eligibility/completion_eligibility.h"

#include "accessibility/eligibility/monitored_completion_manager.h"
#include "foundation/date.h"
#include "foundation/text/unicode.h"
#include "models/model_repository.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/bundle.h"
#include "preferences/system/battery_power_manager.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {

namespace {

constexpr std::string_view kCompletionsDisabled = "completionsDisabled";

// Without the emptiness test, an empty bundleIdentifier would equal an empty own identifier and be
// taken for this program.
bool isOwnApplication(std::string_view bundleIdentifier, const EligibilitySources& sources) {
    return sources.ownBundleIdentifier && !sources.ownBundleIdentifier->empty() &&
           *sources.ownBundleIdentifier == bundleIdentifier;
}

// The setting is read only on battery.
bool batteryKeepsCompletionsOff(const EligibilitySources& sources) {
    const BatteryPowerManager* battery = sources.batteryPowerManager;
    return battery && battery->isOnBattery() && battery->settings().disableAutoActivation->value();
}

// An entry for the key whose date lies ahead; past entries stay and count as absent.
bool isInadmissible(const MonitoredCompletionManager& manager, std::string_view key, Date now) {
    // The search and the date comparison both run under the lock, because the iterator would not
    // survive a change to the table by another thread.
    return manager.applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock([&](const auto& table) {
        const auto it = table.find(std::string(key));
        return it != table.end() && it->second > now;
    });
}

AppOverridesStore::Snapshot userEntries(const EligibilitySources& sources) {
    return sources.overridesStore ? sources.overridesStore->cache() : nullptr;
}

// The reference points into the snapshot or at the static empty table, so callers keep the
// snapshot in a local for as long as they use the entries.
const AppOverridesByKey& entriesOrNone(const AppOverridesStore::Snapshot& snapshot) {
    static const AppOverridesByKey none;
    return snapshot ? *snapshot : none;
}

bool overridesDisableCompletions(std::string_view bundleIdentifier, std::optional<std::string_view> host,
                                 const AppOverridesByKey& user) {
    // Override entries are resolved under the canonical identifier, whereas the inadmissible table
    // is searched with the identifier exactly as given.
    const std::string canonical = AppOverridesManager::canonicalBundleIdentifier(bundleIdentifier);
    const AppOverrides effective =
        AppOverridesManager::resolveOverrides(canonical, host, user, AppOverridesManager::inCodeOverrides());
    // Comparing with true makes an unset value count as "not disabled", so completions stay on
    // unless an entry says otherwise.
    return effective.boolValue(kCompletionsDisabled) == true;
}

}  // namespace

std::int64_t boundedCharacterCount(std::int64_t limit, std::string_view text) {
    if (limit < 1) return 0;
    std::int64_t count = 0;
    // The body moves the offset by one grapheme cluster and the loop header counts it. With limit
    // 10, a flag followed by CRLF goes from offset 0 to 8 to 10, which is the size, and gives 2.
    // With limit 3, "abcdef" stops at offset 3.
    for (std::size_t offset = 0; offset < text.size() && count < limit; ++count) {
        offset = unicode::nextGraphemeBoundary(text, offset);
    }
    return count;
}

// The two managers are borrowed as raw pointers, so they have to outlive the checks that use the
// result.
EligibilitySources EligibilitySources::shared() {
    EligibilitySources sources;
    sources.overridesStore = &AppOverridesStore::shared();
    sources.batteryPowerManager = BatteryPowerManager::shared().get();
    sources.ownBundleIdentifier = Bundle::main().bundleIdentifier();
    return sources;
}

std::string inadmissibleDomainKey(std::string_view host) {
    std::string normalized = unicode::lowercased(host);
    if (normalized.starts_with("www.")) normalized.erase(0, 4);
    return "domain:" + normalized;
}

bool isTemporarilyDisabled(const MonitoredCompletionManager& manager) {
    // The date is read once into a local, so the presence test and the comparison see the same
    // value even if another thread replaces it.
    const auto until = manager.allCompletionsDisabledUntil.value();
    return until && *until > Date::now();
}

bool isCompletionDisabledForApp(const MonitoredCompletionManager& manager, std::string_view bundleIdentifier) {
    return isCompletionDisabledForApp(manager, bundleIdentifier, EligibilitySources::shared());
}

bool isCompletionDisabledForApp(const MonitoredCompletionManager& manager, std::string_view bundleIdentifier,
                                const EligibilitySources& sources) {
    const bool own = isOwnApplication(bundleIdentifier, sources);
    const bool battery = batteryKeepsCompletionsOff(sources);
    const bool temporarily = isTemporarilyDisabled(manager);
    const bool inadmissible = isInadmissible(manager, bundleIdentifier, Date::now());
    if (own || battery || temporarily || inadmissible) return true;

    const auto snapshot = userEntries(sources);
    const AppOverridesByKey& user = entriesOrNone(snapshot);
    // No host is passed, so this asks about the application apart from its pages. If it is off
    // while "domain:docs.example.com" is explicitly false, the next test returns false, and the
    // page check still reports other hosts as off.
    if (!overridesDisableCompletions(bundleIdentifier, std::nullopt, user)) return false;
    // Some page may turn completions back on; the page check decides there.
    if (AppOverridesManager::anyDomainExplicitlyFalse(user, kCompletionsDisabled)) return false;
    // Built-in domain entries get the same treatment as the user's: the application is off as a
    // whole when neither table has a domain that explicitly turns completions back on.
    return !AppOverridesManager::anyDomainExplicitlyFalse(AppOverridesManager::inCodeOverrides(), kCompletionsDisabled);
}

bool isCompletionDisabledForAppAndDomain(const MonitoredCompletionManager& manager, std::string_view bundleIdentifier,
                                         std::optional<std::string_view> host) {
    return isCompletionDisabledForAppAndDomain(manager, bundleIdentifier, host, EligibilitySources::shared());
}

bool isCompletionDisabledForAppAndDomain(const MonitoredCompletionManager& manager, std::string_view bundleIdentifier,
                                         std::optional<std::string_view> host, const EligibilitySources& sources) {
    if (isOwnApplication(bundleIdentifier, sources)) return true;
    if (batteryKeepsCompletionsOff(sources)) return true;
    if (isTemporarilyDisabled(manager)) return true;
    const auto snapshot = userEntries(sources);
    if (overridesDisableCompletions(bundleIdentifier, host, entriesOrNone(snapshot))) return true;
    // One instant serves both lookups, so the application entry and the page entry are judged
    // against the same time.
    const Date now = Date::now();
    if (isInadmissible(manager, bundleIdentifier, now)) return true;
    if (!host) return false;
    return isInadmissible(manager, inadmissibleDomainKey(*host), now);
}

bool overridesTurnCompletionsOff(std::optional<std::string_view> bundleIdentifier, std::optional<std::string_view> host,
                                 const AppOverridesByKey& userEntries) {
    if (bundleIdentifier && overridesDisableCompletions(*bundleIdentifier, host, userEntries)) return true;
    if (!host) return false;
    // This second resolution leaves the application out, so a page whose own entry turns
    // completions off gives true whatever the first resolution said.
    const AppOverrides page =
        AppOverridesManager::resolveOverrides(std::nullopt, host, userEntries, AppOverridesManager::inCodeOverrides());
    return page.boolValue(kCompletionsDisabled) == true;
}

void hideGoogleDocsPromptOnMain(const std::shared_ptr<MonitoredCompletionManager>& manager) {
    std::weak_ptr<MonitoredCompletionManager> weak = manager;
    mainQueue().enqueue([weak] { hideGoogleDocsPrompt(weak.lock()); });
}

// Null is an expected argument: it is what weak.lock() yields when the manager was destroyed
// before the queued block ran. Otherwise the locked pointer keeps the manager alive until this
// call ends.
void hideGoogleDocsPrompt(const std::shared_ptr<MonitoredCompletionManager>& manager) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!manager) return;
    manager->hideGoogleDocsEnableAccessibilityPrompt();
}

void setIsCompletingOnMain(const std::shared_ptr<MonitoredCompletionManager>& manager, bool isCompleting) {
    std::weak_ptr<MonitoredCompletionManager> weak = manager;
    mainQueue().enqueue([weak, isCompleting] { updateCompletingIndicator(weak.lock(), isCompleting); });
}

void updateCompletingIndicator(const std::shared_ptr<MonitoredCompletionManager>& manager, bool isCompleting) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    ModelRepository& repository = ModelRepository::shared();
    repository.isCompleting = isCompleting;
    repository.updateStatusItemButton();
    // The manager is tested after the repository update, so the flag and the status item still
    // change when the manager has gone.
    if (!manager) return;
    manager->setAccessoryButtonAlpha(isCompleting ? 1.0 : 0.5);
}

}  // namespace quillet
