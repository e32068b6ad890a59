// A name from outside the program (an application's, a domain) put into a sentence goes
// between a first-strong isolate (U+2068) and its pop (U+2069): right-to-left letters or a
// stray direction override in the name then order only the name, never the rest of the
// sentence.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

std::string bidiIsolated(std::string_view name);

}  // namespace quillet
