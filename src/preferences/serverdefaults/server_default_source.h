// Where preference observers get server-supplied defaults from: the source installed at
// start-up (the remote feature-flag store, SFF::installShared) or by a test. While none is
// installed, no key has a server default.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillet {

// One server-supplied default, of the type its key's table entry gives.
using ServerDefaultValue = std::variant<bool, std::int64_t, double, std::string>;

class ServerDefaultSource {
public:
    virtual ~ServerDefaultSource() = default;

    // The default in force for the key, or none. Any thread.
    virtual std::optional<ServerDefaultValue> serverDefaultValue(std::string_view key) = 0;

    // The explicitly-set state of a server-defaultable key changed. May re-resolve every
    // registered observer, the caller included, before it returns; called with no lock held.
    virtual void noteExplicitChange(std::string_view key) = 0;

    // The installed source; never null.
    static std::shared_ptr<ServerDefaultSource> installed();
    // Installs a source and returns the one it replaces (none for "no server defaults");
    // null goes back to no server defaults.
    static std::shared_ptr<ServerDefaultSource> install(std::shared_ptr<ServerDefaultSource> source);
};

}  // namespace quillet
