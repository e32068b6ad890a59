// GoogleDocsEnableAccessibilityViewController: the prompt that asks the person to turn on the
// online document editor's accessibility support. In this form it has no view; the overlay
// windows give it its text and its "Don't Show Again" action. Main thread only.
#pragma once

namespace quillet {

class GoogleDocsEnableAccessibilityViewController {};

}  // namespace quillet
