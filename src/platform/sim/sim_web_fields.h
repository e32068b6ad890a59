// Text fields of web pages: a field alone in a page (its text is also its value, and it shares
// the page's text-marker space), and a block of a notes-and-wiki page whose caret element
// reports no line for the insertion point.
#pragma once

#include <optional>
#include <string>

#include "platform/geometry.h"
#include "platform/sim/sim_app.h"

namespace quillet::sim {

struct WebPage {
    SimElement* webArea = nullptr;
    SimElement* field = nullptr;
};

// A page at `url` holding one text area.
WebPage addWebField(SimElement& container, const std::string& url, const TextFieldSpec& field);

// The same page whose field answers "AXInsertionPointLineNumber" with the platform's
// "not found".
WebPage addLineLessWebField(SimElement& container, const std::string& url, const TextFieldSpec& field);

}  // namespace quillet::sim
