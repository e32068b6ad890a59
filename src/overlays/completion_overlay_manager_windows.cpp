// The overlay manager's part for the suggestions table, the smart-insert warning and the text
// mirror.
#include <memory>

#include "overlays/completion_overlay_manager.h"
#include "overlays/smart_insert_warning_view_controller.h"
#include "overlays/suggestions_overlay_window.h"
#include "overlays/suggestions_table_view_controller.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

TextMirrorOverlayWindow& CompletionOverlayManager::ensureTextMirrorWindow() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!textMirrorWindow) {
        textMirrorWindow = std::make_shared<TextMirrorOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
    }
    return *textMirrorWindow;
}

}  // namespace quillet
