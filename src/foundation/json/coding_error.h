// The errors of JSON decoding and encoding, as the platform's DecodingError and EncodingError.
#pragma once

#include <string>
#include <vector>

#include "foundation/error.h"

namespace quillet {

// Keys of the nested containers leading to the failing value; array positions read "Index N".
using CodingPath = std::vector<std::string>;

// Reports why a JSON value could not be decoded and where. The constructor is private, so new
// errors come from the two factories, which fix the kind.
class DecodingError : public Error {
public:
    enum class Kind { dataCorrupted, typeMismatch };

    static DecodingError dataCorrupted(CodingPath codingPath, std::string debugDescription) {
        return DecodingError(Kind::dataCorrupted, std::move(codingPath), std::move(debugDescription));
    }
    static DecodingError typeMismatch(CodingPath codingPath, std::string debugDescription) {
        return DecodingError(Kind::typeMismatch, std::move(codingPath), std::move(debugDescription));
    }

    Kind kind() const { return kind_; }
    // This reference and the one below point into the error, so a handler that keeps them beyond
    // the error's life must copy them.
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

private:
    // The base is initialised before the members, so it must get the text unmoved; moving it there
    // could leave debugDescription_ empty.
    DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription)
        : Error(debugDescription),
          kind_(kind),
          codingPath_(std::move(codingPath)),
          debugDescription_(std::move(debugDescription)) {}

    Kind kind_;
    CodingPath codingPath_;
    std::string debugDescription_;
};

// invalidValue: a value the encoder cannot write; `valueDescription` is its debug text.
class EncodingError : public Error {
public:
    // The value's text comes first and the explanation last. Both are strings, so swapping them
    // still compiles.
    static EncodingError invalidValue(std::string valueDescription, CodingPath codingPath,
                                      std::string debugDescription) {
        return EncodingError(std::move(valueDescription), std::move(codingPath), std::move(debugDescription));
    }

    const std::string& valueDescription() const { return valueDescription_; }
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

private:
    // Only the explanation goes to the base class; the value's text and the path have to be read
    // through their getters. As in DecodingError, the base takes its text before the move below.
    EncodingError(std::string valueDescription, CodingPath codingPath, std::string debugDescription)
        : Error(debugDescription),
          valueDescription_(std::move(valueDescription)),
          codingPath_(std::move(codingPath)),
          debugDescription_(std::move(debugDescription)) {}

    std::string valueDescription_;
    CodingPath codingPath_;
    std::string debugDescription_;
};

}  // namespace quillet
