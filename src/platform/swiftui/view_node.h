// The value tree behind AnyView: one node per builder or modifier. Read by the host only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/swiftui/declarative_views.h"

namespace quillet {

struct ChartContent;
namespace detail {
struct RepresentableErased;
}

// A confirmation dialog as its modifier holds it.
struct DialogSpec {
    std::string title;
    Binding<bool> isPresented;
    Visibility titleVisibility = Visibility::automatic;
    std::vector<DialogButton> buttons;
    std::string message;
};
struct LifecycleHook;

struct ViewNode {
    enum class Kind {
        empty,
        text,
        image,
        shape,
        spacer,
        divider,
        button,
        toggle,
        picker,
        link,
        stack,
        zstack,
        group,
        forEach,
        scroll,
        layout,
        component,
        modified,
        slider,
        chart,
        representable,
    };
    enum class Axis { vertical, horizontal };
    enum class TextSource { verbatim, localized, attributed };
    enum class ShapeMode { fill, stroke, strokeBorder };

    Kind kind = Kind::empty;
    const char* typeName = "EmptyView";

    // Text.
    TextSource textSource = TextSource::verbatim;
    std::string text;
    std::optional<NSAttributedString> attributed;
    // Image: a symbol or a named image.
    std::string imageName;
    bool isSymbol = false;
    bool symbolFill = false;
    // Shape.
    RoundedRectangle shape;
    ShapeMode shapeMode = ShapeMode::fill;
    std::optional<Color> shapeColor;
    CGFloat lineWidth = 1;
    // Spacer.
    std::optional<CGFloat> minLength;
    // Controls: the title, or a label view (children[0]).
    std::string title;
    std::function<void()> action;
    ButtonRole role = ButtonRole::none;
    std::optional<Binding<bool>> isOn;
    std::optional<Binding<std::int64_t>> selection;
    std::vector<PickerSection> sections;
    std::string url;
    // Containers.
    Axis axis = Axis::vertical;
    HorizontalAlignment hAlignment = HorizontalAlignment::center;
    VerticalAlignment vAlignment = VerticalAlignment::center;
    Alignment alignment;
    std::optional<CGFloat> spacing;
    std::vector<AnyView> children;
    std::vector<std::string> childIds;  // ForEach
    std::shared_ptr<const Layout> layout;
    // Slider.
    std::optional<Binding<double>> value;
    SliderRange range;
    std::optional<double> step;
    // Chart.
    std::shared_ptr<const ChartContent> chart;
    // Component.
    std::function<AnyView(ViewContext&)> body;

    // Modified: children[0] is the content; one modifier each.
    struct Modifier {
        enum class Kind {
            padding,
            frame,
            flexFrame,
            fixedSize,
            font,
            foregroundStyle,
            lineLimit,
            background,
            overlay,
            clip,
            shadow,
            opacity,
            disabled,
            help,
            accessibilityLabel,
            accessibilityHidden,
            focusable,
            id,
            tint,
            buttonStyle,
            controlSize,
            labelsHidden,
            openURL,
            confirmationDialog,
            alert,
            lifecycle,
            environment,
            truncationMode,
        };
        Kind kind = Kind::padding;
        Edge edges = Edge::all;
        CGFloat length = 0;
        std::optional<CGFloat> width, height;
        FrameLimits limits;
        bool horizontal = true, vertical = true;
        Font font;
        ForegroundStyle style;
        std::optional<int> lines;
        TruncationMode truncation = TruncationMode::tail;
        AnyView decoration;  // background, overlay
        Alignment alignment;
        CGFloat radius = 0;
        NSColor color = NSColor::clearColor();
        CGFloat x = 0, y = 0;
        bool flag = false;
        std::string text;
        ButtonStyle buttonStyle = ButtonStyle::automatic;
        ControlSize controlSize = ControlSize::regular;
        OpenURLAction::Handler openURL;
        std::shared_ptr<const DialogSpec> dialog;
        // alert: the content, and whether it is shown.
        std::shared_ptr<const AlertContent> alert;
        std::optional<Binding<bool>> isPresented;
        std::shared_ptr<const LifecycleHook> lifecycle;
        std::function<void(EnvironmentValues&)> transformEnvironment;
    };
    Modifier modifier;
    // Representable: how its appkit view is made, refreshed and dismantled.
    std::shared_ptr<const detail::RepresentableErased> representable;
};

}  // namespace quillet
