// PILP: the previous-input lookup policy: whether earlier inputs written in another language than
// the field's are set aside, and from which parts of the prompt. Stored as its raw value.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "preferences/user_defaults_object_type.h"

namespace quillet {

enum class PILP {
    off,          // no language is determined; every earlier input counts
    longestOnly,  // inputs in another frequent language are left out of the preferred longest ones only
    allSlots,     // inputs in another frequent language are left out altogether
};

template <>
struct UserDefaultsRawRepresentable<PILP> {
    static constexpr std::array rawValues{std::pair{PILP::off, "off"}, std::pair{PILP::longestOnly, "longestOnly"},
                                          std::pair{PILP::allSlots, "allSlots"}};
};

inline constexpr std::array<PILP, 3> kAllPILPCases{PILP::off, PILP::longestOnly, PILP::allSlots};

// "off", "longestOnly" or "allSlots".
std::string_view rawValue(PILP policy);
// Exact and case-sensitive; none for any other text.
std::optional<PILP> pilpFromRawValue(std::string_view raw);

}  // namespace quillet
