// The input check a running generation asks at every step, over the shared latest typed line,
// and the quoted tail of typed bytes for the sealed capture.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "completion/cycle/decode_decisions.h"
#include "foundation/bytes.h"
#include "foundation/locked.h"

namespace quillet {

// The answer for the latest input against the generation's line: keep while there is no
// latest input or it is the same; extend by what was typed after it; abort when it diverged,
// and when bytes were removed at the end if abortOnRetraction (a preload keeps going then).
// The line is copied out under the box's lock into `scratch`, whose capacity is reused, so
// that the keep path allocates nothing once the buffer has grown to the line.
InputCheck bytePrefixRelation(const Locked<std::optional<Bytes>>& latestInput, std::span<const std::uint8_t> reference,
                              bool abortOnRetraction, Bytes& scratch);
InputCheck bytePrefixRelation(const Locked<std::optional<Bytes>>& latestInput, std::span<const std::uint8_t> reference,
                              bool abortOnRetraction);

// The bytes as a double-quoted tail: the last maxCharacters characters, "…" in front when
// some were left out, line feeds shown as "⏎"; bytes that are not UTF-8 give their count
// followed by "B>". Typed text: it goes only into the sealed capture.
std::string debugQuotedTail(std::span<const std::uint8_t> bytes, std::size_t maxCharacters);

}  // namespace quillet
