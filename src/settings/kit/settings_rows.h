// The kit every settings pane and the override editor are built from: rows with a title, a
// control and an optional description; outlined sections whose panel stacks the rows with
// inset dividers between them; and the scrolling page that holds a pane's sections. Titles and
// headings are shown verbatim; descriptions read as inline Markdown, their links opening
// through the environment. The views hold no state: what they show comes from their
// properties and bindings. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"

namespace quillet {

// The shared numbers of the kit's look.
struct SettingsMetrics {
    static constexpr CGFloat pagePadding = 24;
    static constexpr CGFloat sectionSpacing = 20;
    static constexpr CGFloat headingSpacing = 8;
    static constexpr CGFloat headingInset = 4;
    static constexpr CGFloat panelCornerRadius = 10;
    static constexpr CGFloat panelOutlineWidth = 0.5;
    static constexpr CGFloat rowHorizontalPadding = 16;
    static constexpr CGFloat rowVerticalPadding = 10;
    static constexpr CGFloat dividerInset = 16;
    static constexpr CGFloat titleFontSize = 13;
    static constexpr CGFloat descriptionFontSize = 11;
    static constexpr CGFloat titleDescriptionSpacing = 4;
    static constexpr CGFloat pickerMinimumWidth = 120;
};

// Stacks its children with no space between them, each stretched to the full width and padded
// 16 pt across and 10 pt above and below, and draws a divider after every child but the last,
// from 16 pt in to the trailing edge, in the separator colour. The dividers are drawn, not
// children, so an absent row leaves neither a gap nor a divider.
class DividedVStackLayout final : public Layout {
public:
    static constexpr CGFloat dividerThickness = 1;
    CGSize sizeThatFits(ProposedViewSize proposal, const std::vector<LayoutSubview>& subviews) const override;
    std::vector<LayoutDecoration> placeSubviews(const CGRect& bounds, ProposedViewSize proposal,
                                                const std::vector<LayoutSubview>& subviews) const override;
    const char* name() const override { return "DividedVStackLayout"; }
};

struct SettingRow {
    std::optional<std::string> title;
    std::optional<std::string> description;
    AnyView control;
    AnyView body(ViewContext&) const;
};

struct ToggleSettingRow {
    std::string title;
    std::optional<std::string> description;
    Binding<bool> isOn;
    AnyView body(ViewContext&) const;
};

// A pop-up menu over the options, each labelled verbatim by its description and standing for
// itself; choosing one writes it through the selection.
template <class Option>
struct PickerSettingRow {
    std::string title;
    std::optional<std::string> description;
    std::vector<Option> options;
    Binding<Option> selection;
    std::function<std::string(const Option&)> describe;

    AnyView body(ViewContext&) const {
        std::vector<PickerOption> items;
        for (std::size_t i = 0; i < options.size(); ++i) items.push_back({describe(options[i]), std::int64_t(i)});
        // The options stand for themselves; the menu's tags are their positions.
        auto opts = options;
        auto sel = selection;
        Binding<std::int64_t> byIndex(
            [opts, sel] {
                const Option current = sel.wrappedValue();
                for (std::size_t i = 0; i < opts.size(); ++i)
                    if (opts[i] == current) return std::int64_t(i);
                return std::int64_t(-1);
            },
            [opts, sel](std::int64_t index) {
                if (index >= 0 && std::size_t(index) < opts.size()) sel.setWrappedValue(opts[std::size_t(index)]);
            });
        return SettingRow{title, description,
                          Picker("", byIndex, std::move(items))
                              .labelsHidden()
                              .frame(FrameLimits{.minWidth = SettingsMetrics::pickerMinimumWidth})};
    }
};

// A section: an optional heading line (with the accessory at its trailing end) above a rounded
// panel of rows. Without a heading there is no heading line, and no accessory either.
struct OutlinedSection {
    std::optional<std::string> heading;
    AnyView accessory;
    std::vector<AnyView> content;
    AnyView body(ViewContext&) const;
};

// A pane's section: exactly an OutlinedSection.
struct SettingsGroup {
    std::optional<std::string> heading;
    AnyView accessory;
    std::vector<AnyView> content;
    AnyView body(ViewContext&) const { return OutlinedSection{heading, accessory, content}; }
};

// The scrolling page of a pane's sections.
struct SettingsContainer {
    std::vector<AnyView> content;
    AnyView body(ViewContext&) const;
};

}  // namespace quillet
