#include "preferences/serverdefaults/server_default_source.h"

#include <mutex>

namespace quillet {

namespace {

class NoServerDefaults final : public ServerDefaultSource {
public:
    std::optional<ServerDefaultValue> serverDefaultValue(std::string_view) override { return std::nullopt; }
    void noteExplicitChange(std::string_view) override {}
};

struct Slot {
    std::mutex mutex;
    std::shared_ptr<ServerDefaultSource> fallback = std::make_shared<NoServerDefaults>();
    std::shared_ptr<ServerDefaultSource> source = fallback;
};

Slot& slot() {
    static Slot s;
    return s;
}

}  // namespace

std::shared_ptr<ServerDefaultSource> ServerDefaultSource::installed() {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.source;
}

void ServerDefaultSource::install(std::shared_ptr<ServerDefaultSource> source) {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    s.source = source ? std::move(source) : s.fallback;
}

}  // namespace quillet
