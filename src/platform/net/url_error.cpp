/*
 * Turns a URL error code into the English text that the one-argument URLError constructor passes
 * to NSError as its description; the two-argument constructor takes its text from the caller and
 * bypasses this lookup.
 */
#include "platform/net/url_error.h"

namespace quillet {

std::string URLError::describe(Code code) {
    switch (code) {
        case cancelled:
            return "cancelled";
        case badURL:
            return "bad URL";
        case timedOut:
            return "The request timed out.";
        case unsupportedURL:
            return "unsupported URL";
        case cannotFindHost:
            return "A server with the specified hostname could not be found.";
        case cannotConnectToHost:
            return "Could not connect to the server.";
        case networkConnectionLost:
            return "The network connection was lost.";
        case httpTooManyRedirects:
            return "too many HTTP redirects";
        case notConnectedToInternet:
            return "The Internet connection appears to be offline.";
        case badServerResponse:
            return "The server returned a bad response.";
        case secureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case serverCertificateUntrusted:
            return "The certificate for this server is invalid.";
        case cannotCreateFile:
            return "The file could not be created.";
        case cannotWriteToFile:
            return "The file could not be written.";
        // Leaves the switch for the generic sentence below, as does a number that matches no
        // enumerator, since errorCode() casts without checking.
        case unknown:
            break;
    }
    // The number stays in the text so that such errors can be told apart: unknown ends in
    // "(NSURLErrorDomain error -1.)".
    return "The operation couldn't be completed. (NSURLErrorDomain error " + std::to_string(code) + ".)";
}

}  // namespace quillet
