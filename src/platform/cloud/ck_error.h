// CKError: what the cloud database and its sync engine throw and report per record, with the
// platform's codes, its user info, the server's copy of a record that changed, and the wait the
// server asks for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/cloud/ck_record.h"
#include "platform/ns_error.h"

namespace quillet {

inline constexpr const char CKErrorDomain[] = "CKErrorDomain";
// User info: set (to true) on zoneNotFound after an encrypted-data reset.
inline constexpr const char CKErrorUserDidResetEncryptedDataKey[] = "CKErrorUserDidResetEncryptedDataKey";

class CKError : public NSError {
public:
    enum class Code : std::int64_t {
        internalError = 1,
        partialFailure = 2,
        networkUnavailable = 3,
        networkFailure = 4,
        serviceUnavailable = 6,
        requestRateLimited = 7,
        notAuthenticated = 9,
        permissionFailure = 10,
        unknownItem = 11,
        invalidArguments = 12,
        serverRecordChanged = 14,
        serverRejectedRequest = 15,
        changeTokenExpired = 21,
        zoneBusy = 23,
        quotaExceeded = 25,
        zoneNotFound = 26,
        limitExceeded = 27,
        userDeletedZone = 28,
        referenceViolation = 31,
        accountTemporarilyUnavailable = 36,
    };

    explicit CKError(Code code, std::string detail = {}, PropertyList::Dictionary userInfo = {},
                     std::optional<CKRecord> serverRecord = std::nullopt,
                     std::optional<double> retryAfterSeconds = std::nullopt);

    Code ckCode() const { return static_cast<Code>(code()); }
    // The server's current record, for serverRecordChanged.
    const std::optional<CKRecord>& serverRecord() const { return serverRecord_; }
    // For requestRateLimited and zoneBusy.
    std::optional<double> retryAfterSeconds() const { return retryAfterSeconds_; }
    bool userDidResetEncryptedData() const { return userInfo().contains(CKErrorUserDidResetEncryptedDataKey); }

    // "internalError" and so on; "unknown" for a value without a name.
    static std::string codeName(std::int64_t code);
    // "CKError <code> (<name>)", with ": detail" when there is one.
    static std::string describe(std::int64_t code, const std::string& detail);

private:
    std::optional<CKRecord> serverRecord_;
    std::optional<double> retryAfterSeconds_;
};

}  // namespace quillet
