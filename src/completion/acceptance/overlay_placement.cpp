// Placeholder bodies: each placement declines, so the surfaces stay hidden until the geometry
// is filled in.
#include "completion/acceptance/overlay_placement.h"

#include <cmath>

namespace quillet {

OverlayPlacementSettings OverlayPlacementSettings::current() { return {}; }

PlacementScreens PlacementScreens::current() { return {}; }

CGFloat roundHalfAwayFromZero(CGFloat value) { return std::round(value); }

CGRect placementScreenRect(const CGRect& rect, bool /*isFlipped*/) { return rect; }

std::optional<SingleCompletionPlacement> placeSingleCompletion(const SingleCompletionPlacementInput& /*input*/,
                                                               const PlacementScreens& /*screens*/,
                                                               const OverlayPlacementSettings& /*settings*/) {
    return std::nullopt;
}

std::optional<InlinePanelPlacement> placeInlinePanel(const PlacementCaret& /*anchor*/, CGSize /*panelSize*/,
                                                     const InlinePanelInsets& /*insets*/,
                                                     const PlacementScreens& /*screens*/,
                                                     const OverlayPlacementSettings& /*settings*/) {
    return std::nullopt;
}

std::optional<PickerPlacement> placePicker(const PlacementCaret& /*anchor*/, CGSize /*pickerSize*/,
                                           const PlacementScreens& /*screens*/,
                                           const OverlayPlacementSettings& /*settings*/) {
    return std::nullopt;
}

CGPoint tableAnchorPoint(const PlacementCaret& caret) { return {caret.rect.origin.x, caret.rect.origin.y}; }

void showOverlayWindow(NSWindow& /*window*/, const CGRect& /*frame*/) {}

bool showSingleCompletion(
    CompletionOverlayManager& /*overlay*/, const SingleCompletionPlacementInput& /*input*/,
    SingleCompletionOverlayViewController::Completion /*completion*/,
    const std::function<std::optional<BackdropPlacement>(const SingleCompletionPlacement&)>& /*backdrop*/) {
    return false;
}

bool showInlinePanel(CompletionOverlayManager& /*overlay*/, const PlacementCaret& /*anchor*/,
                     const InlinePanelContent& /*content*/) {
    return false;
}

bool showPicker(CompletionOverlayManager& /*overlay*/, const PlacementCaret& /*anchor*/,
                std::vector<std::string> /*suggestions*/, SuggestionsPickerGeometry::Style /*style*/) {
    return false;
}

bool showSuggestionsTable(CompletionOverlayManager& /*overlay*/, const PlacementCaret& /*caret*/,
                          std::vector<std::string> /*texts*/) {
    return false;
}

}  // namespace quillet
