// Cryptographically secure random bytes for keys and initialisation vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/bytes.h"
#include "foundation/error.h"

namespace quillet {

class SecureRandomError : public Error {
public:
    enum class Kind { generationFailed };

    static SecureRandomError generationFailed(std::int32_t status);

    Kind kind() const { return Kind::generationFailed; }
    // The status the generator returned.
    std::int32_t status() const { return status_; }

private:
    SecureRandomError(const std::string& what, std::int32_t status) : Error(what), status_(status) {}
    std::int32_t status_;
};

// `count` bytes from the installed random source; throws SecureRandomError when it fails.
Bytes secureRandomBytes(std::size_t count);

}  // namespace quillet
