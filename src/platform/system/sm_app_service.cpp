/*
 * Forwards the program's launch-at-login calls to the login-items backend in a shared slot. The
 * backend is looked up on every call, so a newly installed one takes effect at once.
 */
#include "platform/system/sm_app_service.h"

#include <utility>

#include "foundation/installed.h"
#include "platform/system/xdg_autostart.h"

namespace quillet {

namespace {

Installed<LoginItemsBackend>& slot() {
    // The XDG backend is given to the slot as its default, created on the first use of slot().
    static Installed<LoginItemsBackend> backend(std::make_shared<XdgAutostart>());
    return backend;
}

}  // namespace

SMAppService& SMAppService::mainApp() {
    static SMAppService service;
    return service;
}

SMAppService::Status SMAppService::status() const { return LoginItemsBackend::installed()->mainAppStatus(); }

void SMAppService::registerApp() { LoginItemsBackend::installed()->registerMainApp(); }

void SMAppService::unregister() { LoginItemsBackend::installed()->unregisterMainApp(); }

std::shared_ptr<LoginItemsBackend> LoginItemsBackend::installed() { return slot().get(); }

std::shared_ptr<LoginItemsBackend> LoginItemsBackend::install(std::shared_ptr<LoginItemsBackend> backend) {
    return slot().install(std::move(backend));
}

}  // namespace quillet
