// The secret store on Linux: every item in one JSON file (data in base64), 0600, in a 0700
// folder of its own, replaced atomically. A damaged file is reported (errSecDecode) and left
// as it is, never emptied.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/security/keychain.h"

namespace quillet {

class FileKeychain final : public Keychain {
public:
    // Follows the data directory on every call, so a changed QUILLET_HOME takes effect.
    FileKeychain();
    explicit FileKeychain(std::filesystem::path folder);

    // <data>/app.quillet.Quillet.keychain, apart from the application's own folder.
    static std::filesystem::path defaultFolder();
    static constexpr const char* itemsFileName = "items.json";

    std::filesystem::path folder() const;

    OSStatus copyMatching(const KeychainQuery& query, KeychainResult& result) override;
    OSStatus add(const KeychainQuery& query) override;
    OSStatus update(const KeychainQuery& query, const KeychainAttributes& attributes) override;
    OSStatus remove(const KeychainQuery& query) override;
    // The items file in folder().
    std::optional<std::filesystem::path> storeFile() const override;

private:
    std::optional<std::filesystem::path> folder_;
    std::mutex mutex_;
};

}  // namespace quillet
