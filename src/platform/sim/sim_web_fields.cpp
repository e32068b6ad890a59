/*
 * Builds a web area with one text area inside a given container, for tests of web text fields.
 */
#include "platform/sim/sim_web_fields.h"

#include "platform/accessibility/ax_names.h"

namespace quillet::sim {

WebPage addWebField(SimElement& container, const std::string& url, const TextFieldSpec& field) {
    WebPage page;
    // The spec's frame serves the web area too, so the field fills its page.
    page.webArea = &container.addWebArea(url, field.frame);
    page.field = &page.webArea->addTextArea(field);
    return page;
}

WebPage addLineLessWebField(SimElement& container, const std::string& url, const TextFieldSpec& field) {
    WebPage page = addWebField(container, url, field);
    page.field->answerWith(NSAccessibilityInsertionPointLineNumberAttribute, CFType(NSNotFound));
    return page;
}

}  // namespace quillet::sim
