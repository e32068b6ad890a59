// The document editor's page as the program's own constants name it, for the tests that read
// its caret or its text through the simulated page.
#pragma once

#include "accessibility/accessibility_constants.h"
#include "platform/sim/sim_docs_page.h"

namespace quillet::testing {

inline sim::DocsPageNames documentEditorPageNames() {
    namespace C = AccessibilityConstants;
    return {.grandparentSubrole = C::kDocumentEditorSubrole,
            .fieldIdentifier = C::kDocumentEditorIdentifier,
            .paneIdentifier = C::kDocumentPaneIdentifier,
            .pagesIdentifier = C::kDocumentPagesIdentifier,
            .canvasIdentifier = C::kDocumentCanvasIdentifier,
            .pageClass = C::kDocumentPageClass,
            .pageContentClass = C::kDocumentPageContentClass,
            .overlayClass = C::kDocumentOverlayClass,
            .caretContainerClass = C::kCaretContainerClass,
            .caretIdentifier = C::kCaretIdentifier,
            .accessibilitySwitchIdentifier = C::kDocsAccessibilitySwitchIdentifier,
            .textTargetFrameSubrole = C::kDocsTextTargetFrameSubrole,
            .textTargetFrameClasses = {"docs-texteventtarget-iframe"}};
}

}  // namespace quillet::testing
