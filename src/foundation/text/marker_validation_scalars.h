// Scalars of a text with spacing taken out, to tell whether text read through text markers is the text
// expected: spaces, line feeds and object-replacement characters never count, other white space only
// between two visible scalars.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/text/unicode.h"

namespace quillet {

struct MarkerValidationScalars {
    explicit MarkerValidationScalars(std::string_view text) : text_(text) {}

    // The next scalar, or none at the end (white space held at the end is never produced).
    std::optional<unicode::Scalar> next();

    // Whether two texts are the same apart from spacing.
    static bool equivalent(std::string_view a, std::string_view b);

    std::size_t iterator = 0;  // byte position in the text
    bool started = false;      // a non-white-space scalar has been produced
    std::vector<unicode::Scalar> whitespaceRun;
    std::optional<unicode::Scalar> pendingCore;
    std::size_t runEmitIndex = 0;

private:
    std::string_view text_;
};

}  // namespace quillet
