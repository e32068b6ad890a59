// The program's byte string: the platform's Data.
#pragma once

#include <cstdint>
#include <vector>

namespace quillet {

using Bytes = std::vector<std::uint8_t>;

}  // namespace quillet
