// A cloud record: its type, its ID in a zone, the values it keeps encrypted on the server, and
// the system fields the server maintains. The system fields archive to bytes (versioned JSON
// behind a magic prefix) so a later save can name the server's copy it changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "foundation/bytes.h"
#include "foundation/date.h"

namespace quillet {

inline constexpr const char* CKCurrentUserDefaultName = "__defaultOwner__";

struct CKRecordZone {
    struct ID {
        std::string zoneName;
        std::string ownerName = CKCurrentUserDefaultName;
        friend bool operator==(const ID&, const ID&) = default;
        friend auto operator<=>(const ID&, const ID&) = default;
    };

    explicit CKRecordZone(std::string zoneName) : zoneID{std::move(zoneName)} {}
    ID zoneID;
};

class CKRecord {
public:
    struct ID {
        std::string recordName;
        CKRecordZone::ID zoneID;
        friend bool operator==(const ID&, const ID&) = default;
        friend auto operator<=>(const ID&, const ID&) = default;
    };

    using Value = std::variant<std::string, std::int64_t, Bytes>;

    // Typed text, 64-bit integer or bytes; a read of another type gives none, and setting none
    // removes the key.
    class EncryptedValues {
    public:
        template <class T>
        std::optional<T> get(const std::string& key) const {
            auto it = values_.find(key);
            if (it == values_.end()) return std::nullopt;
            if (const T* value = std::get_if<T>(&it->second)) return *value;
            return std::nullopt;
        }
        void set(const std::string& key, std::optional<Value> value) {
            if (value) {
                values_.insert_or_assign(key, std::move(*value));
            } else {
                values_.erase(key);
            }
        }
        bool contains(const std::string& key) const { return values_.contains(key); }
        const std::map<std::string, Value>& all() const { return values_; }
        friend bool operator==(const EncryptedValues&, const EncryptedValues&) = default;

    private:
        std::map<std::string, Value> values_;
    };

    CKRecord(std::string recordType, ID recordID)
        : recordType_(std::move(recordType)), recordID_(std::move(recordID)) {}

    const std::string& recordType() const { return recordType_; }
    const ID& recordID() const { return recordID_; }
    EncryptedValues& encryptedValues() { return encryptedValues_; }
    const EncryptedValues& encryptedValues() const { return encryptedValues_; }

    // Set by the server.
    std::optional<std::string> recordChangeTag;
    std::optional<Date> creationDate;
    std::optional<Date> modificationDate;

    // Type, name, zone, owner, change tag and dates; never the encrypted values.
    Bytes encodeSystemFields() const;
    // A record with those fields and no values; none for damaged bytes.
    static std::optional<CKRecord> fromSystemFields(std::span<const std::uint8_t> archive);

    friend bool operator==(const CKRecord&, const CKRecord&) = default;

private:
    std::string recordType_;
    ID recordID_;
    EncryptedValues encryptedValues_;
};

}  // namespace quillet
