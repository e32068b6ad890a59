// Modifier-key bits, one set for both NSEvent.ModifierFlags and CGEventFlags.
#pragma once

#include <cstdint>

namespace quillet {

// The key constants are single bits, combined with | and tested with &: Shift with Command is
// 0x20000 | 0x100000 = 0x120000. deviceIndependentFlagsMask covers bits 16 to 31, so it includes
// them all.
struct ModifierFlags {
    static constexpr std::uint64_t capsLock = 0x10000;
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t command = 0x100000;
    static constexpr std::uint64_t numericPad = 0x200000;
    static constexpr std::uint64_t help = 0x400000;
    static constexpr std::uint64_t function = 0x800000;
    static constexpr std::uint64_t deviceIndependentFlagsMask = 0xffff0000;
};

}  // namespace quillet
