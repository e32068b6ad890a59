// A random AES key of this installation, kept in the secret store under a service and account
// of its owner's: what seals data at rest when the build supplies no key of its own.
#pragma once

#include <optional>
#include <string>

#include "foundation/bytes.h"

namespace quillet {

struct InstallationKeyItem {
    std::string service;
    std::string account;
    std::string label;  // shown by tools that list the secret store
};

// The stored key (16, 24 or 32 bytes), or a fresh 32-byte one stored first; none while the
// secret store can keep none. Two processes that race for the first key end up with one.
std::optional<Bytes> installationKey(const InstallationKeyItem& item);

}  // namespace quillet
