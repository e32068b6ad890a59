// The values of the autocorrect probes' debug lines: times, the task's cancellation, counts and
// a failure's kind. The plain lines carry nothing else; the tail of a checked text goes only
// into the sealed capture while one runs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quillet::AutocorrectProbeLog {

// Milliseconds since a media-clock start, in whole tenths.
double elapsedMs(double startMediaTime);
// "cancelled" or "running", for the task this runs in.
std::string_view taskState();
// The last `count` characters (grapheme clusters) of a text.
std::string lastCharacters(std::string_view text, std::size_t count = 20);

// One line at level info while the probes' debug setting is on; `sealed`, when given, only
// into the sealed capture while one runs.
void line(const std::function<std::string()>& plain, const std::function<std::string()>& sealed = nullptr);

}  // namespace quillet::AutocorrectProbeLog
