// 128-bit identifiers: random ones (version 4) and time-ordered ones (version 7, RFC 9562)
// whose leading 48 bits are the creation time in milliseconds, so they sort by age.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/date.h"

namespace quillet {

struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // Both draw from the installed random source and throw SecureRandomError when it fails.
    static UUID random();
    // Stamped with the runtime's wall clock.
    static UUID timeOrdered();
    static UUID timeOrdered(Date date);

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": upper case, as the platform writes it.
    std::string uuidString() const;
    // Accepts either case; none for anything but the 8-4-4-4-12 form.
    static std::optional<UUID> fromString(std::string_view text);

    friend auto operator<=>(const UUID&, const UUID&) = default;
};

}  // namespace quillet

template <>
struct std::hash<quillet::UUID> {
    std::size_t operator()(const quillet::UUID& id) const noexcept;
};
