// The Protocol Buffers wire format at the level of entries (a key and its value), read by hand
// where the payloads need the bytes exactly as they came: the unknown fields of a parsed
// message and the stored unknown fields of a record. Nothing is read past the input, and a
// declared length is checked against what remains before anything is taken by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quillet::protobuf_wire {

enum class WireType : std::uint8_t { varint = 0, fixed64 = 1, lengthDelimited = 2, fixed32 = 5 };

// A base-128 varint (low seven bits first) at `position`, which moves past it; none when it
// runs past the end or has more than ten bytes.
std::optional<std::uint64_t> readVarint(std::span<const std::uint8_t> bytes, std::size_t& position);

// One whole entry: its key and where its bytes, key and value, begin and end.
struct Entry {
    std::uint64_t key = 0;
    std::size_t begin = 0;
    std::size_t end = 0;

    std::uint64_t fieldNumber() const { return key >> 3; }
    std::uint8_t wireType() const { return static_cast<std::uint8_t>(key & 7); }
};

// The entry that starts at `position`; none when it is malformed: a varint that runs past the
// end or over ten bytes, a length or fixed value longer than what remains, or wire type 3, 4,
// 6 or 7 (groups are not part of the payloads).
std::optional<Entry> readEntry(std::span<const std::uint8_t> bytes, std::size_t position);

}  // namespace quillet::protobuf_wire
