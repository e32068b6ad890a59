// The small decisions asked before work is spent on a field: is the completion manager off for
// a while, are completions off for an application or for the page it shows; and the two
// main-queue updates of what the person sees. Free functions that take the manager first. The
// checks read only locked or immutable state and run on any thread; the main-queue operations
// hold the manager weakly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "storage/overrides/app_overrides.h"

namespace quillet {

class AppOverridesStore;
class BatteryPowerManager;
class MonitoredCompletionManager;

// min(characters of text, limit), 0 for a limit below 1; walks no further than limit
// characters, so a long text costs no more than a short one.
std::int64_t boundedCharacterCount(std::int64_t limit, std::string_view text);

// What the checks read besides the manager.
struct EligibilitySources {
    // The user's override entries; none counts as no entries.
    const AppOverridesStore* overridesStore = nullptr;
    // Its on-battery flag and completions-off-on-battery setting; none counts as external power.
    const BatteryPowerManager* batteryPowerManager = nullptr;
    // This program's bundle identifier; none or empty matches no application.
    std::optional<std::string> ownBundleIdentifier{};

    // The shared store, the shared battery power manager and the main bundle's identifier.
    static EligibilitySources shared();
};

// "domain:" followed by the host lower-cased without a leading "www.".
std::string inadmissibleDomainKey(std::string_view host);

// allCompletionsDisabledUntil lies ahead.
bool isTemporarilyDisabled(const MonitoredCompletionManager& manager);

// Completions are off for the application as a whole. An application whose entry turns them
// off still counts as on when some domain entry turns them back on; the page check decides.
bool isCompletionDisabledForApp(const MonitoredCompletionManager& manager, std::string_view bundleIdentifier);
bool isCompletionDisabledForApp(const MonitoredCompletionManager& manager, std::string_view bundleIdentifier,
                                const EligibilitySources& sources);

// Completions are off for the application showing the page of that host.
bool isCompletionDisabledForAppAndDomain(const MonitoredCompletionManager& manager, std::string_view bundleIdentifier,
                                         std::optional<std::string_view> host);
bool isCompletionDisabledForAppAndDomain(const MonitoredCompletionManager& manager, std::string_view bundleIdentifier,
                                         std::optional<std::string_view> host, const EligibilitySources& sources);

// The override part of a field's evaluation alone: the user's entries, over the built-in
// ones, turn completions off for the application showing a page of that host, or for that page
// in any application. Tells which override changes reach a field already in use.
bool overridesTurnCompletionsOff(std::optional<std::string_view> bundleIdentifier, std::optional<std::string_view> host,
                                 const AppOverridesByKey& userEntries);

// Puts hideGoogleDocsPrompt on the main queue.
void hideGoogleDocsPromptOnMain(const std::shared_ptr<MonitoredCompletionManager>& manager);
// Main thread: orders the document editor's accessibility prompt out when it is shown.
void hideGoogleDocsPrompt(const std::shared_ptr<MonitoredCompletionManager>& manager);

// Puts updateCompletingIndicator on the main queue.
void setIsCompletingOnMain(const std::shared_ptr<MonitoredCompletionManager>& manager, bool isCompleting);
// Main thread: the model repository's flag and status item, then (with a manager that still
// exists and shows its accessory button) the button's opacity: 1 while completing, else 0.5.
void updateCompletingIndicator(const std::shared_ptr<MonitoredCompletionManager>& manager, bool isCompleting);

}  // namespace quillet
