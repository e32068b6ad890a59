#include "sync/records/protobuf_wire.h"

namespace quillet::protobuf_wire {

std::optional<std::uint64_t> readVarint(std::span<const std::uint8_t> bytes, std::size_t& position) {
    std::uint64_t value = 0;
    for (int index = 0; index < 10; ++index) {
        if (position >= bytes.size()) return std::nullopt;
        const std::uint8_t byte = bytes[position++];
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

std::optional<Entry> readEntry(std::span<const std::uint8_t> bytes, std::size_t position) {
    Entry entry;
    entry.begin = position;
    const auto key = readVarint(bytes, position);
    if (!key) return std::nullopt;
    entry.key = *key;
    const std::size_t remaining = bytes.size() - position;
    std::uint64_t valueSize = 0;
    switch (entry.wireType()) {
        case 0:
            if (!readVarint(bytes, position)) return std::nullopt;
            break;
        case 1:
            valueSize = 8;
            break;
        case 2: {
            const auto length = readVarint(bytes, position);
            // A length above the signed range is negative to other readers; it never fits anyway.
            if (!length || *length > bytes.size() - position) return std::nullopt;
            valueSize = *length;
            break;
        }
        case 5:
            valueSize = 4;
            break;
        default:
            return std::nullopt;
    }
    if (entry.wireType() == 1 || entry.wireType() == 5) {
        if (valueSize > remaining) return std::nullopt;
    }
    entry.end = position + static_cast<std::size_t>(valueSize);
    return entry;
}

}  // namespace quillet::protobuf_wire
