// The single completion overlay: ghost text at the caret of the other application's field,
// in the field's font and a faded colour, over an optional backdrop; a pending autocorrection
// drawn as the corrected word with the mistyped one struck through or tinted. The display
// routine computes the geometry and calls showCompletion for every suggestion it shows. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "overlays/attributed_string_view.h"
#include "overlays/autocorrect_display_info.h"
#include "overlays/backdrop_shape.h"
#include "overlays/completion_backdrop_manager.h"
#include "platform/appkit/ns_font.h"
#include "platform/appkit/ns_paragraph_style.h"
#include "platform/appkit/ns_view_controller.h"
#include "platform/appkit/ns_window.h"
#include "runtime/tokenized_string.h"

namespace quillet {

class SingleCompletionOverlayViewController : public NSViewController {
public:
    // What showCompletion draws, in the order the display routine hands it over.
    struct Completion {
        TZS tokens;
        NSFont font = defaultFont();
        std::optional<NSColor> textColor;
        // True for a dark background behind the caret, false for light; none when unknown.
        std::optional<bool> isDarkBackground;
        std::optional<CGFloat> headIndent;
        std::optional<CGFloat> tailIndent;
        CGFloat firstLineHeadIndent = 0;
        CGFloat yOffset = 0;
        bool truncatesTail = false;
        bool isRTL = false;
        std::optional<BackdropPlacement> backdropConfiguration;
        std::optional<ADI> autocorrect;
        std::optional<std::string> trailingText;
        bool ellipsizeTrailingText = false;
    };

    SingleCompletionOverlayViewController();

    std::shared_ptr<AttributedStringView> attributedStringView;
    std::shared_ptr<CompletionBackdropManager> backdropManager;
    // UTF-16 units of the completion itself at the start of the shown text, before any
    // trailing text: what typing through may hide.
    std::int64_t completionContentLength = 0;

    // The system font at the system size; the font when the field reports none.
    static const NSFont& defaultFont();

    // A flipped root view holding, back to front, the backdrop views and the text view.
    void loadView() override;

    // Builds the text, its paragraph layout and mark, gives them to the text view (which
    // redraws only on a change) and updates the backdrop.
    void showCompletion(const Completion& completion);

    // Every later paragraph of the text starts at the indent instead of the first line's.
    static void applyContinuationLineIndent(NSAttributedString& text, const NSParagraphStyle& style, CGFloat indent);
};

class SingleCompletionOverlayWindow : public NSWindow {
public:
    // Clear, shadowless, click-through, at the shared overlay level, on every space; the
    // display routine makes it with a zero rectangle, borderless, not deferred.
    SingleCompletionOverlayWindow(const CGRect& contentRect, std::uint64_t styleMask, bool defer);

    const std::shared_ptr<SingleCompletionOverlayViewController> overlayViewController;
};

}  // namespace quillet
