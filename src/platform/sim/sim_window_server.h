// SimWindowServer: the simulated desktop's window server. It draws other applications'
// windows the way they would look (a title bar, the window background, then the elements by
// role: text fields and areas as bordered boxes with their text where SimTextLayout puts it,
// in the field's font, and the caret of the focused field; static texts; buttons), each inside
// its frame, and answers the window list, window images and ScreenCaptureKit from those windows
// and pixels. Text lines carry text annotations, so that captured pixels, annotations and
// accessibility bounds agree.
//
// The desktop's state is read under its lock into a snapshot; drawing, custom painters
// included, runs after the lock is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/appkit_backend.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_image.h"
#include "platform/geometry.h"

namespace quillet::sim {}  // namespace quillet::sim

namespace quillet {
class NSWindow;
}

namespace quillet::sim {

class SimDesktop;
class SimElement;
class SimWindow;

// What a custom painter draws with. The context's user space is the desktop's top-left points
// (y down, as element frames are), clipped to the element's frame; text drawn there stands
// upright and is recorded as the image's text annotations.
struct SimElementPaint {
    CGContext& context;
    std::uint64_t node = 0;
    CGRect frame{};     // the element's frame
    CGFloat scale = 1;  // pixels per point of the image being made
    bool darkMode = false;
    // The focused element of the frontmost application.
    bool focused = false;
    // A text element's text and selection at the time of the snapshot; empty otherwise.
    std::u16string text{};
    CFRange selection{0, 0};
};
using SimElementPainter = std::function<void(const SimElementPaint&)>;

// The capture paths a test can make fail, each on its own.
enum class SimCapturePath {
    windowList,        // CGWindowListCopyWindowInfo answers no list
    windowImage,       // CGWindowListCreateImage answers no image
    shareableContent,  // SCShareableContent::current() throws
    screenshot,        // SCScreenshotManager::captureImage throws
};

class SimWindowServer {
public:
    // A window's title bar, part of its frame.
    static constexpr CGFloat kTitleBarHeight = 28;

    explicit SimWindowServer(SimDesktop& desktop) : desktop_(desktop) {}
    SimWindowServer(const SimWindowServer&) = delete;
    SimWindowServer& operator=(const SimWindowServer&) = delete;

    // The screen at this index (primary first) at its scale: the desktop background, the
    // windows on it back to front, the menu bar on the primary screen. None past the last one.
    std::optional<CGImage> renderScreen(std::size_t index);
    // One window alone on a transparent background, its frame at the scale of its screen; none
    // for a window that is not on screen.
    std::optional<CGImage> renderWindow(const SimWindow& window);

    // One of this program's windows alone on a transparent background, at the scale of its
    // screen; none when it is not on screen or its frame is empty or not finite. Main thread.
    std::optional<CGImage> renderWindow(NSWindow& window);
    // What lies under one of this program's windows inside the rectangle (AppKit screen
    // coordinates), at the scale of the window's screen: the desktop background, other
    // applications' windows and this program's windows below it. None for an empty or
    // non-finite rectangle. Main thread.
    std::optional<CGImage> renderRegionBelow(const NSWindow& window, const CGRect& rect);

    // The element is drawn by this function instead of by its role (a terminal draws its cell
    // grid and caret); its children are still drawn after it. An empty function puts the
    // role's drawing back. Painters run on the thread that asks for an image, outside the
    // desktop's lock.
    void setPainter(const SimElement& element, SimElementPainter painter);

    // What the screens show behind the windows: a colour (by default one for each appearance)
    // or a picture stretched over each screen.
    void setDesktopBackground(CGColor color);
    void setDesktopBackground(CGImage picture);

    // The path fails until it is set back.
    void fail(SimCapturePath path, bool failing = true);

    // The window's images are made at this many pixels per point, whatever its screen's scale
    // (none: its screen's again); ScreenCaptureKit's filter reports the same scale.
    void setCaptureScale(std::uint32_t windowNumber, std::optional<CGFloat> scale);
    // What a ScreenCaptureKit filter of the window reports instead of its frame and scale (a
    // window server in the middle of a change, or one that reports nonsense).
    void setFilterGeometry(std::uint32_t windowNumber, std::optional<CGRect> contentRect,
                           std::optional<CGFloat> pointPixelScale);
    // The element's text is drawn this many points below where its layout puts it (the
    // accessibility bounds stay the layout's), as an application whose glyphs sit lower or
    // higher in their line than the line box it reports.
    void setGlyphOffset(const SimElement& element, CGFloat points);

    // The desktop's answers to the appkit calls.
    // CGWindowListCreateImage, with the screen-recording permission checked (never asked for).
    std::optional<CGImage> createImage(const CGRect& screenBounds, std::uint32_t listOption, std::uint32_t windowID,
                                       std::uint32_t imageOption);
    // Every window front to back, for the window list (path windowList) or the shareable
    // content (path shareableContent).
    std::optional<std::vector<WindowDescription>> windowList(SimCapturePath path);
    // The window alone drawn into that many pixels.
    std::optional<CGImage> screenshot(std::uint32_t windowID, std::size_t width, std::size_t height, bool opaque);

    struct Scene;

private:
    // Under the desktop's lock.
    Scene snapshot() const;
    // Appends the elements below parent to the scene's last window, in tree order.
    void readElements(const SimElement& parent, std::uint64_t focused, Scene& scene) const;
    // The pixels of so many points at a scale; none past what a bitmap holds.
    static std::optional<std::size_t> pixels(CGFloat points, CGFloat scale);
    // The scene's windows inside the bounds (top-left points), drawn into width x height pixels.
    std::optional<CGImage> render(const Scene& scene, const CGRect& bounds, std::size_t width, std::size_t height,
                                  bool background, bool opaque);

    SimDesktop& desktop_;
    // Under the desktop's lock.
    std::map<std::uint64_t, SimElementPainter> painters_;
    std::set<SimCapturePath> failing_;
    std::optional<CGColor> desktopColor_;
    std::optional<CGImage> desktopImage_;
    std::map<std::uint32_t, CGFloat> captureScales_;
    std::map<std::uint32_t, std::pair<std::optional<CGRect>, std::optional<CGFloat>>> filterGeometry_;
    std::map<std::uint64_t, CGFloat> glyphOffsets_;
};

}  // namespace quillet::sim
