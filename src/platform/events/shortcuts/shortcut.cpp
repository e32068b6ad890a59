#include "platform/events/shortcuts/shortcut.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace quillet {

Bytes Shortcut::archive() const {
    const std::string text =
        "{\"KeyCode\":" + std::to_string(keyCode_) + ",\"ModifierFlags\":" + std::to_string(modifierFlags_) + "}";
    return Bytes(text.begin(), text.end());
}

std::optional<Shortcut> Shortcut::unarchive(std::span<const std::uint8_t> data) {
    if (data.empty()) return std::nullopt;
    const nlohmann::json json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto keyCode = json.find("KeyCode");
    const auto flags = json.find("ModifierFlags");
    if (keyCode == json.end() || flags == json.end()) return std::nullopt;
    if (!keyCode->is_number_unsigned() || !flags->is_number_unsigned()) return std::nullopt;
    const auto code = keyCode->get<std::uint64_t>();
    if (code > std::numeric_limits<CGKeyCode>::max()) return std::nullopt;
    return Shortcut(static_cast<CGKeyCode>(code), flags->get<std::uint64_t>());
}

}  // namespace quillet
