// One cloud record inside the sync, and its sealed box. A payload is compressed as one zstd
// frame at level 7, then sealed with AES-256-GCM (fresh 12-byte nonce, 16-byte tag) under
// associated data that binds it to its record: "<type>|<record id>|<key id>|<version>". The
// associated data is never stored; both sides rebuild it. The two functions below are the only
// sealing and opening of records in the program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/bytes.h"
#include "foundation/codecs/aes_gcm.h"
#include "foundation/error.h"
#include "sync/records/sync_record_type.h"

namespace quillet {

// The announcing machine, as the user's other machines show it.
struct SyncDeviceDisplay {
    std::string deviceID;
    std::string deviceName;
    std::optional<std::string> deviceModel;
    friend bool operator==(const SyncDeviceDisplay&, const SyncDeviceDisplay&) = default;
};

struct SyncEnvelope {
    // The version this program seals; 0 stands for a missing field and is refused.
    static constexpr std::int64_t kCurrentVersion = 1;

    std::string recordName;  // "<type>:<record id>"
    std::string keyID;       // the key that sealed the box
    std::int64_t envelopeVersion = kCurrentVersion;
    Bytes ciphertext;  // the combined box
    std::optional<Bytes> systemFieldsArchive;
    std::optional<SyncDeviceDisplay> deviceDisplay;  // key announcements only
    friend bool operator==(const SyncEnvelope&, const SyncEnvelope&) = default;
};

class SyncCryptoError : public Error {
public:
    enum class Kind { unsupportedEnvelopeVersion, decryptionFailed, malformedCiphertext };

    static SyncCryptoError unsupportedEnvelopeVersion(std::int64_t version);
    static SyncCryptoError decryptionFailed();
    static SyncCryptoError malformedCiphertext();

    Kind kind() const { return kind_; }
    // Payload of unsupportedEnvelopeVersion.
    std::int64_t version() const { return version_; }

    friend bool operator==(const SyncCryptoError& a, const SyncCryptoError& b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::unsupportedEnvelopeVersion || a.version_ == b.version_);
    }

private:
    SyncCryptoError(Kind kind, const std::string& what, std::int64_t version)
        : Error(what), kind_(kind), version_(version) {}
    Kind kind_;
    std::int64_t version_ = 0;
};

struct SyncSealing {
    SyncSealing() = delete;

    static constexpr std::int32_t kCompressionLevel = 7;

    // "<type>|<record id>|<key id>|<version>" as UTF-8 bytes.
    static Bytes associatedData(SyncRecordType type, std::string_view recordID, std::string_view keyID,
                                std::int64_t version = SyncEnvelope::kCurrentVersion);

    // The envelope of a payload sealed under the key (no archive, no display). Throws ZstdError,
    // SecureRandomError, or SyncCryptoError malformedCiphertext when the cipher gives no box.
    static SyncEnvelope seal(SyncRecordType type, std::string_view recordID, std::string_view keyID,
                             const SymmetricKey& key, std::span<const std::uint8_t> payload);

    // The payload bytes of an envelope whose key the caller found: the version (below 1:
    // malformedCiphertext; a key announcement above 1: unsupportedEnvelopeVersion), the box
    // (under 28 bytes: malformedCiphertext, before any decryption), authentication under the
    // record's own associated data (decryptionFailed), then decompression (ZstdError as it
    // comes). Which versions to open at all, and the key, are the caller's. The caller decodes.
    static Bytes open(const SyncEnvelope& envelope, const SymmetricKey& key);
};

}  // namespace quillet
