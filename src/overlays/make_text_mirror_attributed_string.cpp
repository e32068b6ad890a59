#include <algorithm>

#include "overlays/completion_overlay_manager.h"
#include "overlays/overlay_settings.h"
#include "overlays/text_mirror_attributed_string.h"
#include "overlays/text_mirror_overlay_window.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"

namespace quillet {

void makeTextMirrorAttributedString(CompletionOverlayManager& overlayManager, const CursorAttributes& attributes,
                                    const std::optional<std::string>& completion,
                                    const std::optional<std::string>& bundleIdentifier,
                                    std::optional<std::int32_t> processIdentifier, const CGRect& fieldRect,
                                    std::optional<CGRect> clipRect) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The window is made here when missing, so the first update already shows the text.
    TextMirrorOverlayWindow& window = overlayManager.ensureTextMirrorWindow();
    TextMirrorOverlayViewController& controller = *window.mirrorViewController();
    controller.updateTextMetricsInfo(bundleIdentifier, processIdentifier);

    TextMirrorContent content;
    // The faded colour is resolved under the mirror's own appearance.
    controller.view()->effectiveAppearance()->performAsCurrentDrawingAppearance(
        [&] {  // A stored count below 0 counts as 0.
            content = textMirrorContent(attributes, completion,
                                        std::max<std::int64_t>(OverlaySettings::mirroredLineCount().value(), 0));
        });
    controller.mirrorView()->setText(content.text, content.cursorPosition);
    overlayManager.showTextMirror(fieldRect, clipRect);
}

}  // namespace quillet
