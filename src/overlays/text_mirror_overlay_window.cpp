#include "overlays/text_mirror_overlay_window.h"

#include "foundation/text/text_normalization.h"
#include "foundation/while_alive.h"
#include "overlays/overlay_settings.h"
#include "overlays/overlay_window_style.h"
#include "overlays/overlay_window_texts.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_font.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_visual_effect_view.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/net/url.h"
#include "preferences/preference_observer.h"
#include "preferences/urlcommands/url_command.h"
#include "ui/light_markdown.h"
#include "ui/pinned_edges.h"

namespace quillet {

namespace {

using Texts = OverlayWindowTexts;

bool isTextMetricsApplication(const std::string& bundleIdentifier) {
    for (std::string_view candidate : Texts::textMetricsBundleIdentifiers) {
        if (candidate == bundleIdentifier) return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<TextMirrorOverlayViewController> TextMirrorOverlayViewController::make() {
    auto controller = std::make_shared<TextMirrorOverlayViewController>(Token{});
    controller->view();
    return controller;
}

TextMirrorOverlayViewController::TextMirrorOverlayViewController(Token)
    : mirrorView_(std::make_shared<TextMirrorView>()),
      backgroundView_(makeBackgroundView()),
      contentContainer_(std::make_shared<NSView>()),
      infoLabel_(std::make_shared<TextFieldWithLinkSupport>()),
      stackView_(std::make_shared<NSStackView>()) {}

std::shared_ptr<NSView> TextMirrorOverlayViewController::makeBackgroundView() {
    if (auto glass = NSGlassEffectView::make()) {
        glass->setCornerRadius(kCornerRadius);
        glass->setContentView(std::make_shared<NSView>());
        return glass;
    }
    auto material = std::make_shared<NSVisualEffectView>();
    material->setBlendingMode(NSVisualEffectView::BlendingMode::behindWindow);
    material->setMaterial(NSVisualEffectView::Material::popover);
    material->setState(NSVisualEffectView::State::active);
    material->setWantsLayer(true);
    material->layer()->setCornerRadius(kCornerRadius);
    return material;
}

void TextMirrorOverlayViewController::loadView() {
    backgroundView_->setWantsLayer(true);
    const auto& layer = backgroundView_->layer();
    layer->setCornerRadius(kCornerRadius);
    if (NSGlassEffectView::isAvailable()) layer->setCornerCurve(CALayerCornerCurve::continuous);
    layer->setBorderWidth(1);
    updateBorderColor();

    infoLabel_->setBezeled(false);
    infoLabel_->setDrawsBackground(false);
    infoLabel_->setEditable(false);
    infoLabel_->setLineBreakMode(NSLineBreakMode::byWordWrapping);
    infoLabel_->setMaximumNumberOfLines(kInfoLineLimit);
    infoLabel_->setContentHuggingPriority(250, NSView::Orientation::horizontal);
    infoLabel_->setContentHuggingPriority(750, NSView::Orientation::vertical);
    infoLabel_->setContentCompressionResistancePriority(250, NSView::Orientation::horizontal);
    infoLabel_->setContentCompressionResistancePriority(750, NSView::Orientation::vertical);
    updateInfoText();
    infoLabel_->setHidden(OverlaySettings::textMirrorInfoMessageDismissed().value() && !forceShowInfoMessage_);
    infoLabel_->setCustomLinkHandler([weak = weak_from_this()](const std::string& link) {
        const auto self = weak.lock();
        return self && self->handleLink(link);
    });

    stackView_->setOrientation(NSView::Orientation::vertical);
    stackView_->setSpacing(4);
    stackView_->setAlignment(NSLayoutConstraint::Attribute::leading);
    stackView_->setDistribution(NSStackView::Distribution::fill);
    stackView_->addArrangedSubview(infoLabel_);
    stackView_->addArrangedSubview(mirrorView_);
    mirrorView_->setContentHuggingPriority(1000, NSView::Orientation::vertical);

    contentContainer_->addSubview(stackView_);
    View::pinToSuperviewEdges(*stackView_, PinnedEdges::all(),
                              NSEdgeInsets{kContentInset, kContentInset, kContentInset, kContentInset});
    backgroundView_->addSubview(contentContainer_);
    View::pinToSuperviewEdges(*contentContainer_, PinnedEdges::all());
    // The mirror spans the stack's width; the stack's leading alignment alone would let it
    // shrink to nothing (it has no intrinsic width).
    mirrorView_->widthAnchor().constraintEqualTo(stackView_->widthAnchor())->setActive(true);
    setView(backgroundView_);
}

bool TextMirrorOverlayViewController::handleLink(const std::string& link) {
    if (link == Texts::learnMoreLink) {
        const auto address = textMetricsHelpURL();
        if (!address) return false;
        if (const auto url = URL::string(*address)) NSWorkspace::shared().openURL(*url);
        return true;
    }
    if (link == Texts::hideMessageLink) {
        hideInfoMessage();
        return !forceShowInfoMessage_;
    }
    return false;
}

std::optional<std::string> TextMirrorOverlayViewController::textMetricsHelpURL() {
    const std::string host = URLCommand::webHost();
    if (host.empty()) return std::nullopt;
    return "https://" + host + std::string(Texts::textMetricsHelpPath);
}

void TextMirrorOverlayViewController::hideInfoMessage() {
    if (forceShowInfoMessage_) return;
    NSWindow* window = view()->window();
    const std::optional<CGPoint> origin = window ? std::optional<CGPoint>(window->frame().origin) : std::nullopt;
    OverlaySettings::textMirrorInfoMessageDismissed().setValue(true);
    infoLabel_->setHidden(true);
    if (!origin) return;
    // The shorter panel keeps its lower edge beside a field it sits above.
    mainQueue().enqueue(whileAlive(weak_from_this(), [origin = *origin](TextMirrorOverlayViewController& self) {
        if (OverlaySettings::textMirrorReadOnce().textMirrorBelowField) return;
        if (NSWindow* w = self.view()->window()) w->setFrameOrigin(origin);
    }));
}

void TextMirrorOverlayViewController::updateBorderColor() {
    if (!backgroundView_->layer()) return;
    NSApplication::shared().effectiveAppearance()->performAsCurrentDrawingAppearance(
        [&] { backgroundView_->layer()->setBorderColor(NSColor::system("separator")->cgColor()); });
}

void TextMirrorOverlayViewController::updateInfoText() {
    const NSColor colour = NSColor::named("secondaryLabelForAttributedString").value_or(NSColor::secondaryLabelColor());
    const NSAttributedString::Attributes base{
        {NSAttributedString::NSFontAttributeName, NSFont::systemFont(NSFont::smallSystemFontSize())},
        {NSAttributedString::NSForegroundColorAttributeName, colour}};
    const std::string text = textMetricsAppName_
                                 ? Texts::textMetricsInfoText(*textMetricsAppName_, textMetricsHelpURL().has_value())
                                 : Texts::mirrorExplanationText();
    infoLabel_->setAttributedStringValue(fromLightMarkdown(base, text));
}

void TextMirrorOverlayViewController::updateTextMetricsInfo(const std::optional<std::string>& bundleIdentifier,
                                                            std::optional<std::int32_t> processIdentifier) {
    std::optional<std::string> name;
    if (bundleIdentifier && isTextMetricsApplication(*bundleIdentifier) && processIdentifier) {
        if (const auto app = NSRunningApplication::runningApplication(*processIdentifier);
            app && !app->isTerminated() && app->localizedName()) {
            name = nonEmptyTrimmed(*app->localizedName());
        }
    }
    if (name) {
        textMetricsAppName_ = std::move(name);
        updateInfoText();
        forceShowInfoMessage_ = true;
        infoLabel_->setHidden(false);
    } else {
        textMetricsAppName_.reset();
        updateInfoText();
        forceShowInfoMessage_ = false;
        infoLabel_->setHidden(OverlaySettings::textMirrorInfoMessageDismissed().value());
    }
    updateBorderColor();
}

TextMirrorOverlayWindow::TextMirrorOverlayWindow(const CGRect& contentRect, std::uint64_t styleMask, bool defer)
    : NSWindow(contentRect, styleMask | NSWindow::fullSizeContentView, defer),
      mirrorViewController_(TextMirrorOverlayViewController::make()) {
    setBackgroundColor(NSColor::clearColor());
    setHasShadow(false);
    setOpaque(false);
    setLevel(OverlaySettings::windowLevel());
    setIgnoresMouseEvents(false);
    setCollectionBehavior(kOverlayCollectionBehavior);
    setContentViewController(mirrorViewController_);
}

void TextMirrorOverlayWindow::layoutToFitContent() {
    const std::shared_ptr<NSView>& content = mirrorViewController_->view();
    const CGFloat width = contentRect(frame()).size.width;
    const auto atWidth = content->widthAnchor().constraintEqualToConstant(width);
    atWidth->setActive(true);
    const CGFloat height = content->fittingSize().height;
    atWidth->setActive(false);
    if (contentRect(frame()).size.height != height) setContentSize(CGSize{width, height});
    layoutIfNeeded();
}

void TextMirrorOverlayWindow::orderOut(const void* sender) {
    mirrorViewController_->mirrorView()->stopCaretBlink();
    NSWindow::orderOut(sender);
}

}  // namespace quillet
