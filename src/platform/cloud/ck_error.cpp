/*
 * Builds a cloud error's message from its code and detail, and gives codes their names. NSError
 * receives the domain, number and finished message, while the server's record and the retry wait
 * stay in CKError. Both helpers take raw numbers, so a code the enum does not list still gets a
 * message.
 */
#include "platform/cloud/ck_error.h"

namespace quillet {

// The detail survives only inside the message. describe is static, so it can run here before the
// object is built.
CKError::CKError(Code code, std::string detail, PropertyList::Dictionary userInfo, std::optional<CKRecord> serverRecord,
                 std::optional<double> retryAfterSeconds)
    : NSError(CKErrorDomain, static_cast<std::int64_t>(code), describe(static_cast<std::int64_t>(code), detail),
              std::move(userInfo)),
      serverRecord_(std::move(serverRecord)),
      retryAfterSeconds_(retryAfterSeconds) {}

// The enum's underlying type is fixed, so casting any number is defined. There is no default
// label: an unlisted code such as 5 matches no case and reaches the return at the end.
std::string CKError::codeName(std::int64_t code) {
    switch (static_cast<Code>(code)) {
        case Code::internalError:
            return "internalError";
        case Code::partialFailure:
            return "partialFailure";
        case Code::networkUnavailable:
            return "networkUnavailable";
        case Code::networkFailure:
            return "networkFailure";
        case Code::serviceUnavailable:
            return "serviceUnavailable";
        case Code::requestRateLimited:
            return "requestRateLimited";
        case Code::notAuthenticated:
            return "notAuthenticated";
        case Code::permissionFailure:
            return "permissionFailure";
        case Code::unknownItem:
            return "unknownItem";
        case Code::invalidArguments:
            return "invalidArguments";
        case Code::serverRecordChanged:
            return "serverRecordChanged";
        case Code::serverRejectedRequest:
            return "serverRejectedRequest";
        case Code::changeTokenExpired:
            return "changeTokenExpired";
        case Code::zoneBusy:
            return "zoneBusy";
        case Code::quotaExceeded:
            return "quotaExceeded";
        case Code::zoneNotFound:
            return "zoneNotFound";
        case Code::limitExceeded:
            return "limitExceeded";
        case Code::userDeletedZone:
            return "userDeletedZone";
        case Code::referenceViolation:
            return "referenceViolation";
        case Code::accountTemporarilyUnavailable:
            return "accountTemporarilyUnavailable";
    }
    return "unknown";
}

// Code 26 with detail "gone" gives "CKError 26 (zoneNotFound): gone"; an empty detail also drops
// the colon.
std::string CKError::describe(std::int64_t code, const std::string& detail) {
    std::string text = "CKError " + std::to_string(code) + " (" + codeName(code) + ")";
    if (!detail.empty()) text += ": " + detail;
    return text;
}

}  // namespace quillet
