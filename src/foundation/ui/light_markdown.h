// The small inline markup of the program's interface texts: [text](target) links, **strong**,
// *medium* and _italic_ spans. Targets stay plain texts (a target such as "learn-more" is not a
// URL); the view that shows the text decides what a click on one does.
#pragma once

#include <string_view>

#include "platform/appkit/ns_attributed_string.h"

namespace quillet {

// NSAttributedString.fromLightMarkdown: the text with the base attributes over all of it, the
// markers removed and the spans styled. Links always convert; the other spans need a font
// under NSFontAttributeName in the base attributes and otherwise stay as typed. Never fails.
NSMutableAttributedString fromLightMarkdown(const NSAttributedString::Attributes& baseAttributes,
                                            std::string_view text);

}  // namespace quillet
