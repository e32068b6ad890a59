// UTRP: the reuse policy for the caret-dependent part of the prompt, stored as its raw string:
// whether cached cells may be relocated into any position of the new prompt (always), never past
// the first caret-dependent chunk (never), or never only when a load starts a new field session
// (sameField).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "preferences/user_defaults_object_type.h"
#include "prompt/prompt_chunk.h"

namespace quillet {

enum class UTRP { always, sameField, never };

inline constexpr std::array<std::pair<UTRP, const char*>, 3> kUTRPRawValues{
    {{UTRP::always, "always"}, {UTRP::sameField, "sameField"}, {UTRP::never, "never"}}};

inline constexpr std::array<UTRP, 3> kAllUTRPs{UTRP::always, UTRP::sameField, UTRP::never};

template <>
struct UserDefaultsRawRepresentable<UTRP> {
    static constexpr auto rawValues = kUTRPRawValues;
};

std::string_view rawValue(UTRP policy);
// Exact and case-sensitive; none for any other text.
std::optional<UTRP> utrpFromRawValue(std::string_view raw);

template <ObservablePreferenceValue T>
class PreferenceObserver;

// The observed policy over the shared store; default sameField.
PreferenceObserver<UTRP>& cursorTextReuseSetting();

// The start of the first chunk, in map order, whose section follows the caret, capped by
// targetLimit; targetLimit itself when no chunk qualifies or the map is empty.
int cursorChunkStart(std::span<const PCH> chunks, int targetLimit);

// How far cached cells may be relocated under the policy. It bounds relocation only: the
// common prefix of the cached and the new prompt is reused in any case.
int reuseLimit(UTRP policy, std::span<const PCH> chunks, int targetLimit, bool startsFieldSession);

}  // namespace quillet
