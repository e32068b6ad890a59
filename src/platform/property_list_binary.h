// The binary property-list form, for property_list.cpp.
#pragma once

#include <cstdint>
#include <span>

#include "platform/property_list.h"

namespace quillet::detail {

bool isBinaryPropertyList(std::span<const std::uint8_t> data);
// Throws PropertyListError for data that is not a readable binary property list.
PropertyList readBinaryPropertyList(std::span<const std::uint8_t> data);
Bytes writeBinaryPropertyList(const PropertyList& plist);

}  // namespace quillet::detail
