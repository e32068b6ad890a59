// URLError: what the URL loading system throws or hands to a completion (domain
// "NSURLErrorDomain"), with the platform's codes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/ns_error.h"

namespace quillet {

inline constexpr const char NSURLErrorDomain[] = "NSURLErrorDomain";

class URLError : public NSError {
public:
    enum Code : std::int64_t {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        httpTooManyRedirects = -1007,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
        cannotCreateFile = -3000,
        cannotWriteToFile = -3003,
    };

    explicit URLError(Code code) : NSError(NSURLErrorDomain, code, describe(code)) {}
    URLError(Code code, std::string localizedDescription)
        : NSError(NSURLErrorDomain, code, std::move(localizedDescription)) {}

    Code errorCode() const { return static_cast<Code>(code()); }

    // "The request timed out." and the like; a code of its own name for the rest.
    static std::string describe(Code code);
};

}  // namespace quillet
