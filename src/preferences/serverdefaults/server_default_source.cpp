#include "preferences/serverdefaults/server_default_source.h"

#include "foundation/installed.h"

namespace quillet {

namespace {

// Until start-up installs the remote feature-flag store, no key has a server default.
class NoServerDefaults final : public ServerDefaultSource {
public:
    std::optional<ServerDefaultValue> serverDefaultValue(std::string_view) override { return std::nullopt; }
    void noteExplicitChange(std::string_view) override {}
};

Installed<ServerDefaultSource>& slot() {
    static Installed<ServerDefaultSource> source(std::make_shared<NoServerDefaults>());
    return source;
}

}  // namespace

std::shared_ptr<ServerDefaultSource> ServerDefaultSource::installed() { return slot().get(); }

std::shared_ptr<ServerDefaultSource> ServerDefaultSource::install(std::shared_ptr<ServerDefaultSource> source) {
    return slot().install(std::move(source));
}

}  // namespace quillet
