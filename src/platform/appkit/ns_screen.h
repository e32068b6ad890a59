// NSScreen: the displays, in AppKit coordinates (origin bottom-left of the primary screen,
// y up), from the installed desktop. flipped() converts to and from the accessibility
// interface's top-left coordinates; it is the one place that does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/appkit_backend.h"
#include "platform/geometry.h"
#include "platform/property_list.h"

namespace quillet {

class NSScreen {
public:
    // Primary first.
    static std::vector<NSScreen> screens();
    // The screen of the key window, else the primary one; none without a display.
    static std::optional<NSScreen> main();

    // {x, fy + fh - (y + height), width, height} with the primary screen's frame; the same
    // formula converts both ways. Without a display it flips against a zero frame, as a
    // message to a missing screen answers on the platform.
    static CGRect flipped(const CGRect& rect);
    // The first screen whose frame holds the point (AppKit coordinates, max edges excluded).
    static std::optional<NSScreen> containing(CGPoint point);
    // The screens the rectangle overlaps, primary first.
    static std::vector<NSScreen> intersecting(const CGRect& rect);

    CGRect frame() const { return description_.frame; }
    CGRect visibleFrame() const { return description_.visibleFrame; }
    CGFloat backingScaleFactor() const { return description_.backingScaleFactor; }
    const std::string& localizedName() const { return description_.localizedName; }
    // "NSScreenNumber": the display's identifier.
    PropertyList::Dictionary deviceDescription() const;

    friend bool operator==(const NSScreen& a, const NSScreen& b) { return a.description_ == b.description_; }

private:
    explicit NSScreen(ScreenDescription description) : description_(std::move(description)) {}
    ScreenDescription description_;
};

}  // namespace quillet
