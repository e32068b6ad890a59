/*
 * Builds the round accessory button, keeps its icon in the right colour and answers its clicks.
 * loadView puts the lazily made button into an observing root view, directly in the glass look or
 * inside a blurred background otherwise, and the root's appearance callback leads back to
 * updateIcon. A click reaches showMenu, which either types a Tab or starts a task on the main
 * queue that awaits the services and then pops up the menu. Callbacks and the task hold weak
 * handles, so none of them keeps the controller alive.
 */
#include "overlays/accessory_buttons_view_controller.h"

#include <optional>
#include <utility>

#include "overlays/overlay_constants.h"
#include "overlays/overlay_services.h"
#include "overlays/overlay_settings.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_image.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_visual_effect_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/cg_event.h"
#include "platform/events/cg_event_post.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"
#include "preferences/preference_observer.h"
#include "ui/pinned_edges.h"

namespace quillet {

namespace {

constexpr CGFloat kControlSize = 28;
// Half of kControlSize, which turns the square into a circle; the two have to change together.
constexpr CGFloat kCornerRadius = 14;
constexpr CGFloat kLegacyButtonSize = 16;
// 16 + 2 × 6 = 28, so the older look ends up as large as the glass one.
constexpr CGFloat kLegacyInset = 6;
constexpr CGKeyCode kTabKeyCode = 48;

// The glass look of version 26 on; the look before draws a blurred background of its own.
bool usesGlassLook() { return NSGlassEffectView::isAvailable(); }

// The icon's shape filled with the colour, at two pixels per point.
std::optional<NSImage> tinted(const NSImage& icon, const NSColor& tint) {
    // The bitmap is counted in pixels but the result is given the size in points: an 18 by 18 icon
    // is drawn into 36 by 36 pixels and still shows at 18 points. A fraction of a pixel is cut off
    // by the cast.
    const CGSize size = icon.size();
    const auto width = static_cast<std::size_t>(size.width * 2);
    const auto height = static_cast<std::size_t>(size.height * 2);
    auto context = CGContext::bitmap(width, height, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!context) return std::nullopt;
    const CGRect whole(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height));
    // The icon has to be drawn before the fill. With sourceIn the fill is kept in proportion to
    // the alpha already in the bitmap, so the colour replaces the icon's own and takes on its
    // shape; on an empty bitmap the fill would leave nothing.
    context->draw(icon.cgImage(), whole);
    context->setFillColor(tint.cgColor());
    context->setBlendMode(CGBlendMode::sourceIn);
    context->fill(whole);
    const auto image = context->makeImage();
    if (!image) return std::nullopt;
    return NSImage(*image, size);
}

void typeTab(const NSRunningApplication& target) {
    const auto source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    if (!source) return;
    auto down = CGEventCreateKeyboardEvent(&*source, kTabKeyCode, true);
    auto up = CGEventCreateKeyboardEvent(&*source, kTabKeyCode, false);
    // Both events exist before either is posted, so a failure to make the second cannot leave the
    // target with a key that is down and never comes up.
    if (!down || !up) return;
    // The user is still likely to hold Option here, and events made from the hardware state can
    // carry it. Clearing the flags makes this a plain Tab.
    CGEventSetFlags(*down, 0);
    CGEventSetFlags(*up, 0);
    CGEventPostToPid(target.processIdentifier(), *down);
    CGEventPostToPid(target.processIdentifier(), *up);
}

}  // namespace

void AccessoryButtonsViewController::AppearanceObservingView::viewDidChangeEffectiveAppearance() {
    NSView::viewDidChangeEffectiveAppearance();
    if (onEffectiveAppearanceChange) onEffectiveAppearanceChange();
}

const std::shared_ptr<FlippedVisualEffectView>& AccessoryButtonsViewController::legacyBackgroundView() {
    if (legacyBackgroundView_) return legacyBackgroundView_;
    legacyBackgroundView_ = std::make_shared<FlippedVisualEffectView>();
    legacyBackgroundView_->setMaterial(NSVisualEffectView::Material::hudWindow);
    legacyBackgroundView_->setBlendingMode(NSVisualEffectView::BlendingMode::behindWindow);
    legacyBackgroundView_->setState(NSVisualEffectView::State::active);
    // A view has no layer of its own until it asks for one, so this precedes the corner settings.
    // Masking then cuts the blur to the rounded shape.
    legacyBackgroundView_->setWantsLayer(true);
    legacyBackgroundView_->layer()->setCornerRadius(kCornerRadius);
    legacyBackgroundView_->layer()->setMasksToBounds(true);
    return legacyBackgroundView_;
}

NSButton& AccessoryButtonsViewController::mainButton() {
    if (mainButton_) return *mainButton_;
    mainButton_ = std::make_shared<NSButton>();
    if (usesGlassLook()) {
        mainButton_->setBezelStyle(NSButton::BezelStyle::glass);
    } else {
        mainButton_->setBezelStyle(NSButton::BezelStyle::flexiblePush);
        mainButton_->setBordered(false);
    }
    mainButton_->setImagePosition(NSButton::ImagePosition::imageOnly);
    mainButton_->setImageScaling(NSButton::ImageScaling::proportionallyDown);
    mainButton_->setAction(
        whileAlive(weakHandles_, [](AccessoryButtonsViewController& self, NSControl&) { self.showMenu(); }));
    return *mainButton_;
}

void AccessoryButtonsViewController::loadView() {
    auto root = std::make_shared<AppearanceObservingView>();
    root->onEffectiveAppearanceChange =
        whileAlive(weakHandles_, [](AccessoryButtonsViewController& self) { self.updateIcon(); });
    root->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Set before updateIcon runs below, so that isViewLoaded holds and the icon is tinted for this
    // view's appearance.
    setView(root);
    NSButton& button = mainButton();
    CGFloat buttonSize = kControlSize;
    if (usesGlassLook()) {
        root->addSubview(mainButton_);
        View::pinToSuperviewEdges(button, PinnedEdges::all());
        button.setWantsLayer(true);
        button.layer()->setCornerRadius(kCornerRadius);
        button.layer()->setMasksToBounds(true);
    } else {
        root->addSubview(legacyBackgroundView());
        View::pinToSuperviewEdges(*legacyBackgroundView(), PinnedEdges::all());
        legacyBackgroundView()->addSubview(mainButton_);
        View::pinToSuperviewEdges(button, PinnedEdges::all(), {kLegacyInset, kLegacyInset, kLegacyInset, kLegacyInset});
        buttonSize = kLegacyButtonSize;
    }
    // Only the button gets a fixed size; the edge pins carry it outwards to the background and the
    // root view.
    NSLayoutConstraint::activate({button.widthAnchor().constraintEqualToConstant(buttonSize),
                                  button.heightAnchor().constraintEqualToConstant(buttonSize)});
    updateIcon();
}

void AccessoryButtonsViewController::updateIcon() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const char* name = OverlaySettings::accessoryButtonAlternativeIcon().value()
                           ? OverlayConstants::kAccessoryAlternativeIconName
                           : OverlayConstants::kAccessoryIconName;
    const auto icon = NSImage::named(name);
    if (!icon) return;
    NSColor tint = NSColor::labelColor();
    // Asking an unloaded controller for its view would load it, so before that the label colour is
    // used unresolved. Once the view exists the colour is resolved for its appearance, which can
    // differ from the application's.
    if (isViewLoaded()) {
        view()->effectiveAppearance()->performAsCurrentDrawingAppearance(
            [&] { tint = NSColor::labelColor().resolved(view()->effectiveAppearance()->isDark()); });
    }
    // A template asset takes the label colour of the button's appearance; any other keeps its own.
    auto image = icon->isTemplate() ? tinted(*icon, tint) : icon;
    if (!image) return;
    // The tint is now in the pixels. A template image is drawn from its alpha alone, which would
    // throw that colour away. It is also why a change of appearance has to run this method again.
    image->setTemplate(false);
    mainButton().setImage(std::move(*image));
}

void AccessoryButtonsViewController::showMenu() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const NSEvent* event = NSApplication::shared().currentEvent();
    // An Option-click ends in this branch even when no Tab is typed, because there is no frontmost
    // application or it is this process; it does not fall through to the menu.
    if (event && (event->modifierFlags & ModifierFlags::option)) {
        const auto frontmost = NSWorkspace::shared().frontmostApplication();
        const auto current = NSRunningApplication::current();
        if (frontmost && (!current || frontmost->processIdentifier() != current->processIdentifier())) {
            typeTab(*frontmost);
        }
        return;
    }
    // Taken at the click, before the task first waits, so the menu is built for the application
    // that was in front then, even if another comes forward meanwhile.
    std::shared_ptr<NSRunningApplication> frontmost = NSWorkspace::shared().frontmostApplication();
    (void)Task<void>::spawn(
        mainQueue(), [controller = weakHandles_.handle(), frontmost = std::move(frontmost)]() -> Task<void> {
            const OverlayServices& services = OverlayServices::installed();
            if (!services.accessoryMenuState) co_return;
            const std::optional<OverlayServices::AccessoryMenuState> state = co_await services.accessoryMenuState();
            if (!state) co_return;
            // Unlike the state and the menu builder, this service is optional: without it the menu
            // still opens.
            if (const auto refresh = OverlayServices::installed().refreshPauseReason) co_await refresh();
            // The rest touches AppKit, so it returns to the main queue whichever thread the
            // awaited services resumed on. The handle is read after this last wait; with no
            // suspension between the check and the use, the controller cannot vanish unnoticed
            // while the task is waiting.
            co_await on(mainQueue());
            AccessoryButtonsViewController* const self = controller.get();
            if (!self) co_return;
            const auto& build = OverlayServices::installed().buildAccessoryMenu;
            if (!build) co_return;
            const std::shared_ptr<NSMenu> menu = build(frontmost, *state);
            // The event is fetched anew, since the one seen at the click may no longer be current
            // after the waits.
            const NSEvent* current = NSApplication::shared().currentEvent();
            if (!menu || !current) co_return;
            NSMenu::popUpContextMenu(*menu, current, &self->mainButton());
        });
}

}  // namespace quillet
