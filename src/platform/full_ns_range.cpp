/*
 * Builds a range that starts at 0 and spans the text's UTF-16 length.
 */
#include "platform/full_ns_range.h"

#include "foundation/text/unicode.h"

namespace quillet {

NSRange fullNSRange(std::string_view text) { return {0, static_cast<std::int64_t>(unicode::utf16Length(text))}; }

}  // namespace quillet
