#include "completion/acceptance/completion_text_utilities.h"

#include "foundation/text/script_segmenters.h"
#include "foundation/text/unicode.h"

namespace quillet {

// One test with the word units of the accept path, which rest on the same separator set.
bool containsWordScalar(std::string_view text) { return isWordlike(text); }

bool containsScalarFromSet(std::string_view text, std::u32string_view scalars) {
    for (unicode::Scalar c : unicode::scalars(text)) {
        if (scalars.find(c) != std::u32string_view::npos) return true;
    }
    return false;
}

}  // namespace quillet
