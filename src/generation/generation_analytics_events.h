// The analytics event names and attribute keys of the generation engine. Sent names never
// change once they have shipped.
#pragma once

#include <string_view>

namespace quillet::GenerationAnalyticsEvents {

// A decode step that decoded a prompt prefix once and copied it to the other sequences; sent
// at most once a day.
inline constexpr std::string_view sharedPrefixDecode = "Generation.SharedPrefixDecode";
inline constexpr std::string_view missCountKey = "missCount";
inline constexpr std::string_view prefixLengthKey = "prefixLength";
inline constexpr std::string_view tokensSavedKey = "tokensSaved";
inline constexpr std::string_view prefixTokensDecodedKey = "prefixTokensDecoded";
inline constexpr std::string_view sequencesCopiedKey = "sequencesCopied";

}  // namespace quillet::GenerationAnalyticsEvents
