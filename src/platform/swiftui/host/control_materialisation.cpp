// The materialisation of controls: buttons, toggles, pickers and sliders. A control's action
// runs (or writes its binding), then asks the host for a pass.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/unicode.h"
#include "platform/appkit/ns_pop_up_button.h"
#include "platform/appkit/ns_slider.h"
#include "platform/appkit/ns_switch.h"
#include "platform/swiftui/host/leaf_sizing.h"
#include "platform/swiftui/host/node_materialisation.h"
#include "platform/swiftui/hosted_views.h"

namespace quillet {

namespace {

// Applies what titled and label buttons have in common. All of it is set anew on each pass, so a
// button whose node or environment changed keeps nothing of its earlier setup.
void configureButton(NSButton& button, const ButtonNode& node, const ResolveEnv& env,
                     const std::weak_ptr<HostInvalidator>& invalidator) {
    // The automatic style looks like the bordered one; other styles have no border. labelButton
    // removes the border afterwards in any case.
    const bool bordered = env.buttonStyle == ButtonStyle::automatic || env.buttonStyle == ButtonStyle::bordered;
    button.setBordered(bordered);
    button.setControlSize(nsControlSize(env.controlSize));
    button.setEnabled(env.values.isEnabled);
    // The cancel button answers to Escape. The others get an empty key, so a button that stops
    // being the cancel button also stops answering to it.
    button.setKeyEquivalent(node.role == ButtonRole::cancel ? "\x1b" : "");
    // Copied so that the closure owns its action: the click comes after the pass, when the node
    // may be gone.
    auto action = node.action;
    button.setAction([action, invalidator](NSControl&) {
        // The action runs before the pass is requested, so the pass sees what it changed. A button
        // without an action still asks for a pass. The host is held weakly: the button does not
        // keep it alive, and a click after it is gone requests nothing.
        if (action) action();
        if (auto h = invalidator.lock()) h->setNeedsUpdate();
    });
}

// A control with a shown label stands beside its label in a row.
ElementPtr labelled(const std::string& title, const std::string& identity, const ResolveEnv& env, ElementPtr control,
                    MaterialiseContext& pass) {
    // With no label to show, the control is returned unwrapped. Its title is not lost, because the
    // callers have already put it in the control's record.
    if (env.labelsHidden || title.empty()) return control;
    auto row = std::make_unique<HostedElement>();
    row->kind = HostedElement::Kind::stack;
    row->axis = ViewNode::Axis::horizontal;
    // The control keeps the plain identity, so the row and the label derive their own: a control
    // "a/0" stands in "a/0/row" beside "a/0/label:Text".
    row->identity = identity + "/row";
    ResolveEnv inner = env;
    inner.container = row->identity;
    // The title is passed as it came, because the verbatim case of the text's materialisation
    // repairs its UTF-8. The label also takes the environment's font and tint that way, like any
    // other text.
    const TextNode label{TextNode::Source::verbatim, title, std::nullopt};
    row->children.push_back(materialise(label, NodeSlot{identity + "/label:Text", identity, row->axis}, inner, pass));
    // The control was materialised before the row existed, so its record is pointed at the row
    // now. This has to come before the move below, which leaves the control pointer null.
    pass.views().record(control->identity).container = row->identity;
    row->children.push_back(std::move(control));
    return row;
}

// A view label: the label draws, a transparent button above it takes the click.
ElementPtr labelButton(const ButtonNode& node, const std::string& identity, const ResolveEnv& env,
                       MaterialiseContext& pass) {
    auto e = std::make_unique<HostedElement>();
    e->kind = HostedElement::Kind::labelButton;
    e->identity = identity;
    ResolveEnv inner = env;
    inner.container = identity;
    std::vector<std::unique_ptr<HostedElement>> label;
    // Read before the label is resolved, so that it marks where the label's views will begin in
    // the draw order.
    const std::size_t labelViewsFrom = pass.views().drawOrder().size();
    pass.resolveInto(label, *node.label, identity + "/label", inner, ViewNode::Axis::vertical);
    // A single element becomes the child directly, several are gathered in a stack, and an empty
    // label leaves the button without children.
    if (label.size() == 1) {
        e->children = std::move(label);
    } else if (!label.empty()) {
        auto stack = std::make_unique<HostedElement>();
        stack->kind = HostedElement::Kind::stack;
        stack->identity = identity + "/label";
        stack->children = std::move(label);
        e->children.push_back(std::move(stack));
    }
    // The title is the first text of the label in identity order. Only the views the label
    // just materialised are looked at: a walk over every view of the host made a pass
    // quadratic in the number of label buttons.
    std::string title;
    // Points at an entry of the draw order. It stays valid because the loop only looks views up;
    // the button's own view is requested after the loop, when the pointer is no longer used.
    const std::string* titleIdentity = nullptr;
    const std::string labelPrefix = identity + "/label";
    const auto& drawn = pass.views().drawOrder();
    for (std::size_t i = labelViewsFrom; i < drawn.size(); ++i) {
        const std::string& id = drawn[i];
        if (!id.starts_with(labelPrefix)) continue;
        const HostedViewRecord* found = pass.views().find(id);
        // Empty texts are passed over, so the title is the first that has something to say. If
        // there is none, the title stays empty.
        if (!found || found->kind != "Text" || found->text.empty()) continue;
        // The smallest identity in string order wins, whatever the drawing order: of texts ending
        // in "/label/1" and "/label/0", the second gives the title even when it was drawn later.
        if (!titleIdentity || id < *titleIdentity) {
            titleIdentity = &id;
            title = found->text;
        }
    }
    // Requested after the label has been resolved, because views materialised earlier are drawn
    // behind and the button has to lie on top to take the click.
    auto& b = pass.views().view<LabelButton>(identity, "Button", env, [] { return std::make_shared<LabelButton>(); });
    configureButton(b, node, env, pass.invalidator());
    // Must follow configureButton, which may just have given the button a border.
    b.setBordered(false);
    // The qualified name calls the base class's setter directly, whatever LabelButton itself
    // declares. The title is set although the label does the drawing.
    b.NSButton::setTitle(title);
    pass.views().record(identity).text = title;
    e->view = &b;
    return e;
}

}  // namespace

// A button with a plain title is drawn by the control itself; one with a view for its label is
// handed to labelButton and nothing below applies to it.
ElementPtr materialise(const ButtonNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    const std::string& identity = where.identity;
    if (node.label) return labelButton(node, identity, env, pass);
    auto& b = pass.views().view<NSButton>(identity, "Button", env, [] { return std::make_shared<NSButton>(); });
    configureButton(b, node, env, pass.invalidator());
    const std::string title = unicode::repairUtf8(node.title);
    if (b.title() != title) b.setTitle(title);
    if (node.role == ButtonRole::destructive) {
        b.setAttributedTitle(NSAttributedString(
            title, {{NSAttributedString::NSForegroundColorAttributeName, *NSColor::system("systemRed")}}));
    } else {
        // Clears the red title a button may still have from a pass in which its role was
        // destructive, so that the plain title shows again.
        b.setAttributedTitle(std::nullopt);
    }
    pass.views().record(identity).text = title;
    auto e = std::make_unique<HostedElement>();
    e->identity = identity;
    e->view = &b;
    e->leaf = intrinsicSizing(b, false);
    return e;
}

// The binding holds the truth and the switch mirrors it: a pass writes the binding's value to the
// switch, and a click writes the switch's state to the binding.
ElementPtr materialise(const ToggleNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    const std::string& identity = where.identity;
    auto& s = pass.views().view<NSSwitch>(identity, "Toggle", env, [] { return std::make_shared<NSSwitch>(); });
    s.setControlSize(nsControlSize(env.controlSize));
    s.setEnabled(env.values.isEnabled);
    s.setState(node.isOn.wrappedValue() ? NSSwitch::StateValue::on : NSSwitch::StateValue::off);
    auto binding = node.isOn;
    std::weak_ptr<HostInvalidator> invalidator = pass.invalidator();
    // The switch is reached through the sender rather than captured, so its action holds no
    // reference to the view it belongs to.
    s.setAction([binding, invalidator](NSControl& sender) {
        binding.setWrappedValue(static_cast<NSSwitch&>(sender).isOn());
        // The next pass shows the binding's value, so a refused change puts the switch back.
        if (auto h = invalidator.lock()) h->setNeedsUpdate();
    });
    // Recorded whether or not the label is shown, so the title is known even with labels hidden.
    pass.views().record(identity).text = unicode::repairUtf8(node.title);
    auto e = std::make_unique<HostedElement>();
    e->identity = identity;
    e->view = &s;
    e->leaf = intrinsicSizing(s, false);
    return labelled(node.title, identity, env, std::move(e), pass);
}

// The wanted menu is worked out as a list of rows, and the real menu is rebuilt only when it
// differs. Tags, selection and action are then set on each pass.
ElementPtr materialise(const PickerNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    const std::string& identity = where.identity;
    auto& p =
        pass.views().view<NSPopUpButton>(identity, "Picker", env, [] { return std::make_shared<NSPopUpButton>(); });
    p.setControlSize(nsControlSize(env.controlSize));
    p.setEnabled(env.values.isEnabled);
    // The menu's rows: a separator before each section after the first, a header line where a
    // section has one, then its options. An empty title marks a separator.
    struct Row {
        enum class Kind { separator, header, option } kind;
        std::string title;
        std::int64_t tag = 0;
    };
    // Row i describes menu item i, and the code below relies on that. A section with a header and
    // two options, followed by one with a single option and no header, gives five rows: header,
    // option, option, separator, option.
    std::vector<Row> rows;
    for (std::size_t s = 0; s < node.sections.size(); ++s) {
        const auto& section = node.sections[s];
        if (s > 0) rows.push_back({Row::Kind::separator, {}, 0});
        if (!section.header.empty()) rows.push_back({Row::Kind::header, unicode::repairUtf8(section.header), 0});
        for (const auto& option : section.options) {
            rows.push_back({Row::Kind::option, unicode::repairUtf8(option.title), option.tag});
        }
    }
    // Held by reference, so after a rebuild it reads the new items, which the loop that sets the
    // tags depends on.
    const auto& items = p.menu()->items();
    bool same = items.size() == rows.size();
    for (std::size_t i = 0; same && i < rows.size(); ++i) {
        const bool separator = rows[i].kind == Row::Kind::separator;
        // Having an action is what tells an option from a header with the same title. Tags are
        // left out of the comparison because they are rewritten below in any case, so a change of
        // tags alone needs no rebuild.
        same = items[i]->isSeparatorItem() == separator && items[i]->title == rows[i].title &&
               (items[i]->action != nullptr) == (rows[i].kind == Row::Kind::option);
    }
    if (!same) {
        p.removeAllItems();
        for (const auto& row : rows) {
            switch (row.kind) {
                case Row::Kind::separator:
                    // Separators and headers go into the menu directly rather than through the
                    // pop-up's own addItem, so they carry no action and do not count as options.
                    p.menu()->addItem(NSMenuItem::separator());
                    break;
                case Row::Kind::header: {
                    auto header = std::make_shared<NSMenuItem>(row.title);
                    header->isEnabled = false;
                    p.menu()->addItem(std::move(header));
                    break;
                }
                case Row::Kind::option:
                    p.addItem(row.title);
                    break;
            }
        }
        // New titles can change the width the control needs.
        p.invalidateIntrinsicContentSize();
    }
    // The first row of the selected tag shows; a tag no option has shows none.
    const std::int64_t current = node.selection.wrappedValue();
    // Stays at -1 when no option matches, which selects nothing.
    std::int64_t index = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind != Row::Kind::option) continue;
        items[i]->tag = rows[i].tag;
        // The index counts all rows, not just options: in the five-row example above, choosing the
        // third option selects index 4. The check on the index keeps the first match when two
        // options share a tag.
        if (index < 0 && rows[i].tag == current) index = std::int64_t(i);
    }
    p.selectItem(index);
    auto binding = node.selection;
    std::weak_ptr<HostInvalidator> invalidator = pass.invalidator();
    p.setAction([binding, invalidator](NSControl& sender) {
        auto& popUp = static_cast<NSPopUpButton&>(sender);
        const auto chosen = popUp.indexOfSelectedItem();
        const auto& menuItems = popUp.menu()->items();
        // No selection, an index past the end or a row without an action leaves the binding
        // untouched. The tag comes from the menu item, since the list of rows is gone by the time
        // of the click.
        if (chosen >= 0 && std::size_t(chosen) < menuItems.size() && menuItems[std::size_t(chosen)]->action) {
            binding.setWrappedValue(menuItems[std::size_t(chosen)]->tag);
        }
        // Requested even when nothing was written, so the next pass puts the display back to the
        // binding's value.
        if (auto h = invalidator.lock()) h->setNeedsUpdate();
    });
    pass.views().record(identity).text = unicode::repairUtf8(node.title);
    auto e = std::make_unique<HostedElement>();
    e->identity = identity;
    e->view = &p;
    e->leaf = intrinsicSizing(p, false);
    e->leaf.fillsMinimumWidth = true;
    return labelled(node.title, identity, env, std::move(e), pass);
}

ElementPtr materialise(const SliderNode& node, const NodeSlot& where, const ResolveEnv& env, MaterialiseContext& pass) {
    const std::string& identity = where.identity;
    auto& s = pass.views().view<NSSlider>(identity, "Slider", env, [] { return std::make_shared<NSSlider>(); });
    s.setControlSize(nsControlSize(env.controlSize));
    s.setEnabled(env.values.isEnabled);
    const double lower = node.range.lower;
    // An upper bound below the lower one is raised to meet it, which gives an empty range instead
    // of a negative one.
    double upper = std::max(node.range.upper, lower);
    // Zero marks means a continuous slider; a step raises the count to at least one.
    std::int64_t marks = 0;
    if (node.step) {
        // The values are the steps from the lower bound that fit the range, each a mark.
        const double steps = std::floor((upper - lower) / *node.step + 1e-9);
        // From 0 to 1 by 0.3, the quotient 3.33 gives 3 steps and so 4 marks: 0, 0.3, 0.6 and 0.9.
        // The tiny amount added before rounding down saves a step that floating point would lose:
        // 0.3 / 0.1 comes out just under 3. The cap keeps the count at 10001 marks or fewer and is
        // applied before the cast.
        marks = std::int64_t(std::min(steps, 10000.0)) + 1;
        // The range ends at the last mark, 0.9 in that example rather than 1, so marks spread
        // evenly over it fall exactly on the steps.
        upper = lower + double(marks - 1) * *node.step;
    }
    // Snapping is off while the marks and bounds change, so the old value is not pulled to a mark
    // of a half-updated range. It comes back on once they agree, if there are marks.
    s.setAllowsTickMarkValuesOnly(false);
    s.setNumberOfTickMarks(marks);
    s.setMinValue(lower);
    s.setMaxValue(upper);
    s.setAllowsTickMarkValuesOnly(marks > 0);
    // Set last, so that the value meets the new bounds and marks rather than those of the previous
    // pass.
    s.setDoubleValue(node.value.wrappedValue());
    auto binding = node.value;
    std::weak_ptr<HostInvalidator> invalidator = pass.invalidator();
    s.setAction([binding, invalidator](NSControl& sender) {
        const double value = static_cast<NSSlider&>(sender).doubleValue();
        // A drag that stays on the same value does not write the binding again, though it still
        // asks for a pass.
        if (binding.wrappedValue() != value) binding.setWrappedValue(value);
        if (auto h = invalidator.lock()) h->setNeedsUpdate();
    });
    pass.views().record(identity).text = unicode::repairUtf8(node.title);
    auto e = std::make_unique<HostedElement>();
    e->identity = identity;
    e->view = &s;
    e->leaf = sliderSizing(s);
    return labelled(node.title, identity, env, std::move(e), pass);
}

}  // namespace quillet
