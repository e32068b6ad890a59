/*
 * Implements the power-source calls over whichever backend is installed, and the notifier that
 * backends use to signal run-loop sources. A reading is taken once and then shared as an immutable
 * snapshot, so the list, the descriptions and the providing type drawn from it agree with each
 * other even if the machine changes meanwhile. Notification takes a separate path: a source is
 * registered with the backend, which signals it after later changes.
 */
#include "platform/system/power_sources.h"

#include <algorithm>
#include <utility>

#include "foundation/installed.h"
#include "platform/system/sysfs_power_sources.h"

namespace quillet {

namespace {

Installed<PowerSourcesBackend>& slot() {
    // The sysfs backend is the default, so reads work before anything has been installed.
    static Installed<PowerSourcesBackend> backend(SysfsPowerSources::machine());
    return backend;
}

}  // namespace

CFPowerSourcesInfoRef IOPSCopyPowerSourcesInfo() {
    auto info = PowerSourcesBackend::installed()->copyPowerSourcesInfo();
    if (!info) return nullptr;
    return std::make_shared<const PowerSourcesInfo>(std::move(*info));
}

std::vector<IOPSPowerSourceRef> IOPSCopyPowerSourcesList(const CFPowerSourcesInfoRef& info) {
    std::vector<IOPSPowerSourceRef> list;
    if (!info) return list;
    // A reference is just a position in this reading, so using it with another reading may name a
    // different source.
    for (std::size_t i = 0; i < info->sources.size(); ++i) list.push_back({i});
    return list;
}

std::optional<PropertyList::Dictionary> IOPSGetPowerSourceDescription(const CFPowerSourcesInfoRef& info,
                                                                      IOPSPowerSourceRef source) {
    if (!info || source.index >= info->sources.size()) return std::nullopt;
    return info->sources[source.index];
}

std::optional<std::string> IOPSGetProvidingPowerSourceType(const CFPowerSourcesInfoRef& info) {
    if (!info) return std::nullopt;
    return info->providingType;
}

CFRunLoopSourceRef IOPSNotificationCreateRunLoopSource(IOPowerSourceCallbackType callback,
                                                       std::weak_ptr<void> context) {
    if (!callback) return nullptr;
    auto source = CFRunLoopSource::create();
    const bool added =
        PowerSourcesBackend::installed()->addNotificationSource(source, [callback, context = std::move(context)] {
            // The locked pointer keeps the context alive for the whole call, even if its owner
            // lets go of it meanwhile.
            if (auto owner = context.lock()) callback(owner);
        });
    if (!added) return nullptr;
    return source;
}

bool PowerSourceNotifier::add(const CFRunLoopSourceRef& source, Fire fire) {
    std::lock_guard lock(mutex_);
    // Pruned before the emptiness test, or a dead entry would hide that watching must start again.
    // With one invalidated source left, the list becomes empty here and add returns true.
    pruneLocked();
    const bool first = entries_.empty();
    entries_.push_back({source, std::move(fire)});
    return first;
}

bool PowerSourceNotifier::notify() {
    std::vector<std::pair<CFRunLoopSourceRef, Fire>> live;
    {
        std::lock_guard lock(mutex_);
        pruneLocked();
        for (const auto& entry : entries_) {
            // Takes a strong reference and a copy of the job, so neither can vanish once the lock
            // is released.
            if (auto source = entry.source.lock()) live.emplace_back(std::move(source), entry.fire);
        }
    }
    // Signalled outside the lock: a source's signal takes the run loop's lock.
    for (auto& [source, fire] : live) source->signal(fire);
    // False tells the caller that no source is left to watch for.
    return !live.empty();
}

bool PowerSourceNotifier::hasSources() {
    std::lock_guard lock(mutex_);
    pruneLocked();
    return !entries_.empty();
}

// The caller must hold mutex_. Entries refer to their sources weakly, so the notifier does not
// keep a source alive; one that still exists but was invalidated is dropped as well.
void PowerSourceNotifier::pruneLocked() {
    std::erase_if(entries_, [](const Entry& entry) {
        const auto source = entry.source.lock();
        return !source || !source->isValid();
    });
}

std::shared_ptr<PowerSourcesBackend> PowerSourcesBackend::installed() { return slot().get(); }

std::shared_ptr<PowerSourcesBackend> PowerSourcesBackend::install(std::shared_ptr<PowerSourcesBackend> backend) {
    return slot().install(std::move(backend));
}

}  // namespace quillet
