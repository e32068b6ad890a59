// The small inline markup of the program's interface texts: [text](target) links, **strong**,
// *medium* and _italic_ spans, and a backslash before a marker character (\ * _ [ ] ( )) for
// that character as it is. Targets stay plain texts (a target such as "learn-more" is not a
// URL); the view that shows the text decides what a click on one does.
#pragma once

#include <string>
#include <string_view>

#include "platform/appkit/ns_attributed_string.h"

namespace quillet {

// NSAttributedString.fromLightMarkdown: the text with the base attributes over all of it, the
// markers removed and the spans styled. Links always convert; the other spans need a font
// under NSFontAttributeName in the base attributes and otherwise stay as typed. Never fails.
NSMutableAttributedString fromLightMarkdown(const NSAttributedString::Attributes& baseAttributes,
                                            std::string_view text);

// Text from outside (an application's name, a window title, field or clipboard text) as markup
// that shows exactly that text: every marker character gets its backslash. Whatever is put
// into markup from outside goes through this first.
std::string escapeLightMarkdown(std::string_view text);

}  // namespace quillet
