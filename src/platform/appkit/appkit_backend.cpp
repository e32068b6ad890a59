#include "platform/appkit/appkit_backend.h"

#include <unistd.h>

#include "foundation/installed.h"
#include "platform/system/bundle.h"

namespace quillet {

namespace {

class DefaultDesktop final : public AppKitBackend {
public:
    std::vector<ScreenDescription> screens() override { return {defaultScreen()}; }
    bool isDarkMode() override { return false; }
    bool screenCaptureAccess() override { return true; }
    void recordScreenCaptureRequest() override {}
    std::optional<RunningApplicationDescription> runningApplication(pid_t processIdentifier) override {
        if (processIdentifier != ::getpid()) return std::nullopt;
        return RunningApplicationDescription{processIdentifier, std::string(kBundleIdentifier), std::string("Quillet")};
    }
};

Installed<AppKitBackend>& slot() {
    static Installed<AppKitBackend> backend(std::make_shared<DefaultDesktop>());
    return backend;
}

}  // namespace

ScreenDescription AppKitBackend::defaultScreen() {
    return ScreenDescription{CGRect(0, 0, 1440, 900), CGRect(0, 0, 1440, 876), 2, "Built-in Display", 1};
}

std::shared_ptr<AppKitBackend> AppKitBackend::installed() { return slot().get(); }

std::shared_ptr<AppKitBackend> AppKitBackend::install(std::shared_ptr<AppKitBackend> backend) {
    return slot().install(std::move(backend));
}

}  // namespace quillet
