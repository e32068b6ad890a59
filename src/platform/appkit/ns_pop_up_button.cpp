/*
 * Keeps a menu, a selected index and the button's title in step. Choosing an item runs its action,
 * which goes through selectItem() to update the check marks and title and then sends the button's
 * own action; selectItem() called from code sends none. The index is either -1 or was a valid
 * position when it was set, and the other methods read the title and the menu's starting item from
 * it.
 */
#include "platform/appkit/ns_pop_up_button.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

// Room for the up-and-down arrows at the trailing end.
constexpr CGFloat kArrowWidth = 16;

}  // namespace

NSPopUpButton::NSPopUpButton(CGRect frame) : NSButton(frame), menu_(std::make_shared<NSMenu>()) {
    menu_->autoenablesItems = false;
}

void NSPopUpButton::addItem(std::string title) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    auto item = std::make_shared<NSMenuItem>(std::move(title));
    // The count before appending is the position the new item will take: with two items present,
    // the third captures 2.
    const std::int64_t index = numberOfItems();
    item->action = [this, index](NSMenuItem&) {
        selectItem(index);
        sendAction();
    };
    menu_->addItem(std::move(item));
    // The first item added to an empty menu becomes the selection; later additions leave a
    // selection of -1 alone.
    if (selected_ < 0 && index == 0) selectItem(0);
    invalidateIntrinsicContentSize();
}

void NSPopUpButton::removeAllItems() {
    menu_->removeAllItems();
    // Runs after the items are gone, so the old index is dropped and the title becomes empty.
    selectItem(-1);
    invalidateIntrinsicContentSize();
}

void NSPopUpButton::selectItem(std::int64_t index) {
    // With three items, index 3 becomes -1, which turns all three states off and empties the
    // title.
    selected_ = index >= 0 && index < numberOfItems() ? index : -1;
    for (std::int64_t i = 0; i < numberOfItems(); ++i) {
        menu_->items()[std::size_t(i)]->state = i == selected_ ? NSMenuItem::State::on : NSMenuItem::State::off;
    }
    NSButton::setTitle(titleOfSelectedItem());
}

std::string NSPopUpButton::titleOfSelectedItem() const {
    return selected_ < 0 ? std::string() : menu_->items()[std::size_t(selected_)]->title;
}

bool NSPopUpButton::popUp() {
    if (!isEnabled()) return false;
    const NSMenuItem* positioning = selected_ < 0 ? nullptr : menu_->items()[std::size_t(selected_)].get();
    return menu_->popUp(positioning, CGPoint{0, bounds().height()}, this);
}

void NSPopUpButton::clicked() { popUp(); }

CGSize NSPopUpButton::intrinsicContentSize() const {
    // As wide as its widest item, so that choosing another does not resize it.
    std::vector<std::string> titles;
    titles.reserve(menu_->items().size());
    for (const auto& item : menu_->items()) titles.push_back(item->title);
    const NSFont itemFont = font();
    // Titles are compared by value, so a title changed directly on a menu item is measured again
    // too.
    if (!measured_ || measured_->titles != titles || !(measured_->font == itemFont)) {
        CGFloat widest = 0;
        for (const auto& title : titles) {
            widest = std::max(
                widest, NSAttributedString(title, {{NSAttributedString::NSFontAttributeName, itemFont}}).size().width);
        }
        measured_ = Measured{std::move(titles), itemFont, widest};
    }
    const CGFloat widest = measured_->widest;
    const BezelMetrics m = metrics(bezelStyle());
    // The mask keeps the index within 0 to 3. A widest title of 40.2 gives 41, plus padding on
    // both sides, plus 16 for the arrows.
    return CGSize{std::ceil(widest) + 2 * m.horizontalPadding + kArrowWidth, m.heights[std::size_t(controlSize()) & 3]};
}

void NSPopUpButton::draw(const CGRect& dirtyRect) {
    NSButton::draw(dirtyRect);
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const CGRect b = bounds();
    // In bounds 100 wide starting at 0 the arrows centre on 88 and span 85 to 91.
    const CGFloat x = b.maxX() - kArrowWidth / 2 - 4;
    const CGFloat y = b.midY();
    context.setFillColor(NSColor::secondaryLabelColor().cgColor());
    // Each pass fills one triangle, its base 1.5 from the middle and its tip 4.5 away, which
    // leaves a gap of 3 between the bases.
    for (const CGFloat dir : {-1.0, 1.0}) {
        context.beginPath();
        context.move({x - 3, y + dir * 1.5});
        context.addLine({x + 3, y + dir * 1.5});
        context.addLine({x, y + dir * 4.5});
        context.closePath();
        context.fillPath();
    }
}

}  // namespace quillet
