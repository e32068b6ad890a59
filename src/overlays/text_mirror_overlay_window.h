// The text mirror's window and its content. For fields without a usable caret rectangle the
// mirror repeats the last lines before the caret, the selection, the previewed completion
// (faded) and the first lines after it, above an optional information line that explains the
// mirror or names the application's Text Metrics setting. The overlay manager makes the window
// once and places it beside the field. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "overlays/text_mirror_view.h"
#include "platform/appkit/ns_stack_view.h"
#include "platform/appkit/ns_view_controller.h"
#include "platform/appkit/ns_window.h"
#include "ui/text_field_with_link_support.h"

namespace quillet {

class TextMirrorOverlayViewController final : public NSViewController,
                                              public std::enable_shared_from_this<TextMirrorOverlayViewController> {
public:
    static constexpr CGFloat kContentInset = 16;
    static constexpr CGFloat kCornerRadius = 8;
    static constexpr std::int64_t kInfoLineLimit = 5;

    static std::shared_ptr<TextMirrorOverlayViewController> make();

    const std::shared_ptr<TextMirrorView>& mirrorView() const { return mirrorView_; }
    const std::shared_ptr<NSView>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<NSView>& contentContainer() const { return contentContainer_; }
    const std::shared_ptr<TextFieldWithLinkSupport>& infoLabel() const { return infoLabel_; }
    const std::shared_ptr<NSStackView>& stackView() const { return stackView_; }
    // True while the Text Metrics message is shown; the line then cannot be dismissed.
    bool forceShowInfoMessage() const { return forceShowInfoMessage_; }
    const std::optional<std::string>& textMetricsAppName() const { return textMetricsAppName_; }

    void loadView() override;

    // The "Hide Message" link: hides the line for good, keeping a panel above the field in
    // place by its lower edge. Nothing while the Text Metrics message is shown.
    void hideInfoMessage();
    void updateBorderColor();
    void updateInfoText();
    // The Text Metrics message for a running application of that set, else the mirror's
    // explanation (hidden once dismissed).
    void updateTextMetricsInfo(const std::optional<std::string>& bundleIdentifier,
                               std::optional<std::int32_t> processIdentifier);
    // The help page of the setting; none without a web host.
    static std::optional<std::string> textMetricsHelpURL();

private:
    struct Token {};

public:
    explicit TextMirrorOverlayViewController(Token);

private:
    static std::shared_ptr<NSView> makeBackgroundView();
    bool handleLink(const std::string& link);

    std::shared_ptr<TextMirrorView> mirrorView_;
    std::shared_ptr<NSView> backgroundView_;
    std::shared_ptr<NSView> contentContainer_;
    std::shared_ptr<TextFieldWithLinkSupport> infoLabel_;
    std::shared_ptr<NSStackView> stackView_;
    bool forceShowInfoMessage_ = false;
    std::optional<std::string> textMetricsAppName_;
};

class TextMirrorOverlayWindow final : public NSWindow {
public:
    // The style mask gains the full-size content view; the window takes mouse events (the
    // information line's links are clickable).
    TextMirrorOverlayWindow(const CGRect& contentRect, std::uint64_t styleMask, bool defer = false);

    const std::shared_ptr<TextMirrorOverlayViewController>& mirrorViewController() const {
        return mirrorViewController_;
    }
    // Stops the caret's blink first.
    void orderOut(const void* sender) override;
    // Lays the content out at the window's width and gives the window the height the
    // content's constraints ask for, as the platform's windows follow their content.
    void layoutToFitContent();

private:
    std::shared_ptr<TextMirrorOverlayViewController> mirrorViewController_;
};

}  // namespace quillet
