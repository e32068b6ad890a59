// The words of the acceptance counts, which the completion statistics and the latency telemetry
// share so that the two never disagree about an accepted text.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillet {

// The non-empty pieces between the scalars of ScalarSet::whitespaceAndNewlines().
std::int64_t spacedWordCount(std::string_view text);

}  // namespace quillet
