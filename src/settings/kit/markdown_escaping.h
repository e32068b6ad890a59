// Text from outside the program (a device name, an application's name) put into a sentence that
// is read as inline Markdown: every ASCII punctuation character gets a backslash before it, the
// literal form the Markdown reader turns back into the character, and tabs and carriage returns
// become numeric character references, so the text shows exactly as written and never becomes a
// link, emphasis, code or a line of its own. Line feeds stay: the reader keeps every one.
#pragma once

#include <string>
#include <string_view>

namespace quillet {

std::string markdownEscaped(std::string_view text);

}  // namespace quillet
