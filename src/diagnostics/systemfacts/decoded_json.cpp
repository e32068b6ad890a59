#include "diagnostics/systemfacts/decoded_json.h"

namespace quillet::detail {

std::optional<nlohmann::json> parseStoredJSON(const Bytes& bytes) {
    // Without exceptions: text that is not JSON comes back as a discarded value.
    nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

}  // namespace quillet::detail
