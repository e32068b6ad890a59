#include "preferences/serverdefaults/server_default_source.h"

#include "foundation/installed.h"
#include "preferences/featureflags/sff.h"

namespace quillet {

namespace {

// None installed: the remote feature-flag store answers.
Installed<ServerDefaultSource>& slot() {
    static Installed<ServerDefaultSource> source;
    return source;
}

}  // namespace

std::shared_ptr<ServerDefaultSource> ServerDefaultSource::installed() {
    if (auto source = slot().get()) return source;
    // Made outside the slot's lock: the store reads preferences when it is created.
    return SFF::shared();
}

void ServerDefaultSource::install(std::shared_ptr<ServerDefaultSource> source) { slot().install(std::move(source)); }

}  // namespace quillet
