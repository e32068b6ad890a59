#include "platform/sim/sim_platform.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/events/shortcuts/shortcut_binder.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/system/files.h"
#include "platform/system/user_defaults.h"

namespace quillet::sim {

SimPlatform::Home::Home(std::optional<std::filesystem::path> kept) {
    if (const char* value = std::getenv("QUILLET_HOME")) previous = value;
    if (kept) {
        path = std::move(*kept);
        temporary = false;
        ::setenv("QUILLET_HOME", path.c_str(), 1);
        return;
    }
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "quillet-sim-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make the simulated home folder");
    path = pattern;
    ::setenv("QUILLET_HOME", path.c_str(), 1);
}

SimPlatform::Home::~Home() {
    if (previous) {
        ::setenv("QUILLET_HOME", previous->c_str(), 1);
    } else {
        ::unsetenv("QUILLET_HOME");
    }
    if (!temporary) return;
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

namespace {

// What a settings file holds; empty when it is missing or cannot be read.
PropertyList::Dictionary storedDomain(const std::filesystem::path& file) {
    std::error_code error;
    const std::optional<Bytes> bytes = readFile(file, &error);
    if (!bytes) return {};
    try {
        PropertyList plist = PropertyListSerialization::propertyList(*bytes);
        if (auto* dictionary = plist.getIf<PropertyList::Dictionary>()) return std::move(*dictionary);
    } catch (const PropertyListError&) {
    }
    return {};
}

}  // namespace

// Gives the domain the values the session starts with, keeping what it held before.
SimPlatform::Domains::Saved SimPlatform::Domains::install(std::string_view domainName, bool kept) {
    UserDefaults& defaults = UserDefaults::standard();
    Saved saved;
    // QUILLET_HOME names the session's home by now: this is the file the program run there reads.
    const std::filesystem::path homeFile = UserDefaults::fileForDomain(domainName);
    UserDefaults& domain = domainName == NSGlobalDomain ? UserDefaults::global() : defaults;
    if (kept && domain.domainFile() == homeFile) return saved;
    saved.replaced = true;
    saved.values = defaults.persistentDomainForName(domainName);
    defaults.setPersistentDomain(kept ? storedDomain(homeFile) : PropertyList::Dictionary{}, domainName);
    return saved;
}

void SimPlatform::Domains::restore(std::string_view domainName, const Saved& saved) {
    if (saved.replaced)
        UserDefaults::standard().setPersistentDomain(saved.values.value_or(PropertyList::Dictionary{}), domainName);
}

// A domain keeps the file it first loaded for the life of the process, so the folder alone
// does not give a test empty defaults, nor the demo the settings of the home it was given: the
// two domains everything reads are set here.
SimPlatform::Domains::Domains(const Home& home) {
    standard = install(UserDefaults::standard().domainName(), !home.temporary);
    global = install(NSGlobalDomain, !home.temporary);
}

SimPlatform::Domains::~Domains() {
    restore(UserDefaults::standard().domainName(), standard);
    restore(NSGlobalDomain, global);
}

SimPlatform::SimPlatform() : SimPlatform(Options{}) {}

SimPlatform::SimPlatform(Options options) : homeFolder_(std::move(options.home)) {
    // Made now, so that a simulated sleep already ends with the workspace's wake notification.
    (void)NSWorkspace::shared();
}

// Hot keys, bindings, the pasteboard's fault and its access behaviour are process-wide; the
// next test starts without this one's.
SimPlatform::~SimPlatform() {
    ShortcutBinder::shared().breakAllBindings();
    ShortcutMonitor::shared().unregisterAll();
    NSPasteboard::general().failItemList(false);
    NSPasteboard::general().setAccessBehavior(NSPasteboard::AccessBehavior::defaultBehavior);
}

}  // namespace quillet::sim
