// The appkit views a host materialises for leaves that have no appkit class of their own:
// labels that open their links through the environment, symbol images sized by their font,
// shapes, fills and the containers of clips, shadows, fades and scroll views. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_image_view.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_view.h"
#include "platform/swiftui/declarative_views.h"

namespace quillet {

// A label: a click on a link run opens the link through the handler; a label that is one link
// as a whole (Link) opens it from anywhere in its bounds.
class HostedLabel : public NSTextField {
public:
    HostedLabel();
    std::function<void(const std::string&)> openLink;
    bool wholeLink = false;
    // The link under a point of the label's coordinates, if any.
    std::optional<std::string> linkAt(CGPoint point) const;
    // The first link of the text, if any.
    std::optional<std::string> firstLink() const;
    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;

    // textSize, kept per width until the text or its layout settings change: a pass measures
    // every label several times, and most passes change none.
    CGSize measure(CGFloat width);
    void setShown(const NSAttributedString& value, NSLineBreakMode mode, std::int64_t lines, const NSFont& font);
    // Changes whenever setShown changes what is shown, and is never the same for two labels:
    // equal values mean equal measures.
    std::uint64_t shownGeneration() const { return shownGeneration_; }

private:
    std::vector<std::pair<CGFloat, CGSize>> measured_;
    std::uint64_t shownGeneration_;
};

// A symbol at the size of its font.
class HostedImageView : public NSImageView {
public:
    CGFloat side = 0;  // 0: the image's own size
    CGSize intrinsicContentSize() const override;
    void draw(const CGRect& dirtyRect) override;
};

// A rounded rectangle filled (with a colour or its gradient), stroked on its edge or stroked
// inside it.
class ShapeView : public NSView {
public:
    bool isFlipped() const override { return true; }
    CGFloat cornerRadius = 0;
    int mode = 0;  // 0 fill, 1 stroke, 2 stroke inside
    std::optional<NSColor> color;
    bool gradient = false;
    CGFloat lineWidth = 1;
    void draw(const CGRect& dirtyRect) override;
    NSView* hitTest(CGPoint) override { return nullptr; }
};

// Rectangles filled in one colour each (dividers, the lines a layout draws).
class FillView : public NSView {
public:
    bool isFlipped() const override { return true; }
    std::vector<LayoutDecoration> fills;
    void draw(const CGRect& dirtyRect) override;
    NSView* hitTest(CGPoint) override { return nullptr; }
};

// Holds the views of a clipped, shadowed or faded subtree.
class ContainerView : public NSView {
public:
    bool isFlipped() const override { return true; }
};

// The button of a view label: transparent over its label, so the label draws and the button
// takes the click.
class LabelButton : public NSButton {
public:
    LabelButton();
    void draw(const CGRect&) override {}
};

// The appkit control size of a view's control size.
NSControl::ControlSize nsControlSize(ControlSize size);

}  // namespace quillet
