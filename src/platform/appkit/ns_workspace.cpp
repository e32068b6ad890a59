#include "platform/appkit/ns_workspace.h"

#include "platform/appkit/appkit_backend.h"

namespace quillet {

NSWorkspace& NSWorkspace::shared() {
    static NSWorkspace workspace;
    return workspace;
}

bool NSWorkspace::openURL(const URL& url) { return AppKitBackend::installed()->openURL(url); }

}  // namespace quillet
