#include "preferences/serverdefaults/server_default_source.h"

#include <mutex>

#include "preferences/featureflags/sff.h"

namespace quillet {

namespace {

struct Slot {
    std::mutex mutex;
    std::shared_ptr<ServerDefaultSource> source;  // none: the remote feature-flag store
};

Slot& slot() {
    static Slot s;
    return s;
}

}  // namespace

std::shared_ptr<ServerDefaultSource> ServerDefaultSource::installed() {
    Slot& s = slot();
    {
        std::lock_guard lock(s.mutex);
        if (s.source) return s.source;
    }
    // Nothing installed: the remote feature-flag store, made outside the slot's lock.
    return SFF::shared();
}

void ServerDefaultSource::install(std::shared_ptr<ServerDefaultSource> source) {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    s.source = std::move(source);
}

}  // namespace quillet
