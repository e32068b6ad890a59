// The prompt coordinator's captured context of the focused field. For now it holds the parts
// that the typing history stores with every record (the application and field facts, whose
// values and JSON coding are the storage's); the prompt building adds the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"
#include "prompt/ksu.h"
#include "storage/context_properties.h"

namespace quillet {

struct PromptCoordinator {
    struct Context {
        using AppProperties = ContextAppProperties;
        using TextFieldProperties = ContextTextFieldProperties;

        AppProperties appProperties;
        TextFieldProperties textFieldProperties;
        std::optional<std::string> screenshotText;
        Date date;  // the moment of capture
    };

    // The host part of an address (as URL components parse it), lower-cased, without one leading
    // "www."; none when the address does not parse or has no host. A bare "www." gives "".
    static std::optional<std::string> hostDomain(std::string_view url);

    // "Today is <date>. The current time is <time>." for the date rounded down to the
    // rounding interval (on seconds since 1970), in the shared date and time formats.
    static std::string dateLine(Date date);
    // Runs of the cached tokens that reappear in the new prompt, by content alone, ordered by
    // target position: first the common prefix (at most targetLimit long), then relocated runs
    // of at least 16 tokens found through an index of the cached 16-token windows, each cached
    // cell used once and none reaching reuseLimit. sourceCount ≤ source's length, targetLimit
    // ≤ target's length, reuseLimit ≤ targetLimit, all non-negative.
    static std::vector<KSU> chunkContentIndex(std::span<const std::int32_t> target,
                                              std::span<const std::int32_t> source, int sourceCount, int targetLimit,
                                              int reuseLimit);
};

}  // namespace quillet
