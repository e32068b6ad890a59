#include "platform/sim/sim_platform.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/appkit/ns_pasteboard.h"
#include "platform/events/shortcuts/shortcut_binder.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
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

// A domain keeps the file it first loaded for the life of the process, so the folder alone
// does not give a test empty defaults; the two domains everything reads are emptied here.
SimPlatform::Domains::Domains() {
    auto& standardDefaults = UserDefaults::standard();
    standard = standardDefaults.persistentDomainForName(standardDefaults.domainName());
    global = standardDefaults.persistentDomainForName(NSGlobalDomain);
    standardDefaults.setPersistentDomain({}, standardDefaults.domainName());
    standardDefaults.setPersistentDomain({}, NSGlobalDomain);
}

SimPlatform::Domains::~Domains() {
    auto& standardDefaults = UserDefaults::standard();
    standardDefaults.setPersistentDomain(standard.value_or(PropertyList::Dictionary{}), standardDefaults.domainName());
    standardDefaults.setPersistentDomain(global.value_or(PropertyList::Dictionary{}), NSGlobalDomain);
}

SimPlatform::SimPlatform() : SimPlatform(Options{}) {}

SimPlatform::SimPlatform(Options options) : homeFolder_(std::move(options.home)) {}

// Hot keys, bindings, the pasteboard's fault and its access behaviour are process-wide; the
// next test starts without this one's.
SimPlatform::~SimPlatform() {
    ShortcutBinder::shared().breakAllBindings();
    ShortcutMonitor::shared().unregisterAll();
    NSPasteboard::general().failItemList(false);
    NSPasteboard::general().setAccessBehavior(NSPasteboard::AccessBehavior::defaultBehavior);
}

}  // namespace quillet::sim
