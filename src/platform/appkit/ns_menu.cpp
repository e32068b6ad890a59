/*
 * Keeps a tree of menus and items and runs one blocking popup over it. Ownership goes downwards
 * through shared pointers, while the links back up (menu_ and supermenu_) are raw, so the code
 * that attaches or detaches an item or submenu has to update them in the same step. A popup hands
 * the visible titles to the installed presenter, then turns the title or path it answers with back
 * into an item through the choosableItem lookups.
 */
#include "platform/appkit/ns_menu.h"

#include <algorithm>

#include "platform/appkit/ns_alert.h"
#include "platform/concurrency/run_loop.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

NSMenuItem::NSMenuItem(std::string itemTitle, Action itemAction, std::string itemKeyEquivalent)
    : title(std::move(itemTitle)), action(std::move(itemAction)), keyEquivalent(std::move(itemKeyEquivalent)) {}

std::shared_ptr<NSMenuItem> NSMenuItem::separator() {
    auto item = std::make_shared<NSMenuItem>();
    item->separator_ = true;
    // isEffectivelyEnabled tests separator_ as well, so setting isEnabled back to true does not
    // make a separator choosable.
    item->isEnabled = false;
    return item;
}

// The old submenu is unlinked first, because the assignment may drop its last owner. On an item
// not yet in a menu, menu_ is null and so is the new submenu's supermenu_; adopt fills it in when
// the item is added.
void NSMenuItem::setSubmenu(std::shared_ptr<NSMenu> submenu) {
    if (submenu_) submenu_->supermenu_ = nullptr;
    submenu_ = std::move(submenu);
    if (submenu_) submenu_->supermenu_ = menu_;
}

bool NSMenuItem::isEffectivelyEnabled() const {
    if (separator_ || !isEnabled) return false;
    // Without a menu, or with autoenablesItems off, isEnabled alone decides, so an item with
    // neither action nor submenu can still count as enabled.
    if (menu_ && menu_->autoenablesItems) return action != nullptr || submenu_ != nullptr;
    return true;
}

NSMenu::NSMenu(std::string menuTitle) : title(std::move(menuTitle)) {}

// Items and submenus can outlive this menu through other owners, so their raw links are cleared
// here rather than left dangling.
NSMenu::~NSMenu() {
    for (auto& item : items_) {
        item->menu_ = nullptr;
        if (item->submenu_) item->submenu_->supermenu_ = nullptr;
    }
}

// Only links are updated here; placing the item in items_ is left to insertItem, whose own shared
// pointer keeps the item alive while the previous menu lets go of it.
void NSMenu::adopt(NSMenuItem& item) {
    if (item.menu_ && item.menu_ != this) {
        NSMenu* previous = item.menu_;
        std::erase_if(previous->items_, [&](const auto& held) { return held.get() == &item; });
    }
    item.menu_ = this;
    if (item.submenu_) item.submenu_->supermenu_ = this;
}

void NSMenu::addItem(std::shared_ptr<NSMenuItem> item) { insertItem(std::move(item), items_.size()); }

std::shared_ptr<NSMenuItem> NSMenu::addItem(std::string itemTitle, NSMenuItem::Action action,
                                            std::string keyEquivalent) {
    auto item = std::make_shared<NSMenuItem>(std::move(itemTitle), std::move(action), std::move(keyEquivalent));
    addItem(item);
    return item;
}

void NSMenu::insertItem(std::shared_ptr<NSMenuItem> item, std::size_t index) {
    if (!item) return;
    // An item already in this menu is taken out first, so the index counts positions in the
    // shortened list: with A, B, C, inserting A at 2 gives B, C, A. Clamping has to follow, since
    // addItem passes the size from before the removal.
    if (item->menu_ == this) std::erase(items_, item);
    adopt(*item);
    index = std::min(index, items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void NSMenu::removeItem(const std::shared_ptr<NSMenuItem>& item) {
    const auto index = item ? indexOfItem(*item) : -1;
    if (index >= 0) removeItemAt(static_cast<std::size_t>(index));
}

void NSMenu::removeItemAt(std::size_t index) {
    if (index >= items_.size()) return;
    auto& item = items_[index];
    // Links are cleared before the erase, which may destroy the item and ends the reference to it.
    item->menu_ = nullptr;
    if (item->submenu_) item->submenu_->supermenu_ = nullptr;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void NSMenu::removeAllItems() {
    while (!items_.empty()) removeItemAt(items_.size() - 1);
}

std::shared_ptr<NSMenuItem> NSMenu::itemWithTitle(std::string_view itemTitle) const {
    for (const auto& item : items_) {
        if (!item->isSeparatorItem() && item->title == itemTitle) return item;
    }
    return nullptr;
}

// Compares addresses, not titles, so two items with equal titles stay distinct.
std::int64_t NSMenu::indexOfItem(const NSMenuItem& item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == &item) return static_cast<std::int64_t>(i);
    }
    return -1;
}

std::shared_ptr<NSMenuItem> NSMenu::choosableItem(std::string_view itemTitle) const {
    for (const auto& item : items_) {
        if (item->isHidden || item->isSeparatorItem() || !item->isEffectivelyEnabled()) continue;
        // An item with a submenu is searched but not returned itself, even if its title matches.
        // An "Open" inside an earlier submenu therefore wins over a later "Open" at this level.
        if (item->hasSubmenu()) {
            if (auto inner = item->submenu()->choosableItem(itemTitle)) return inner;
        } else if (item->title == itemTitle) {
            return item;
        }
    }
    return nullptr;
}

std::shared_ptr<NSMenuItem> NSMenu::choosableItem(const std::vector<std::string>& path) const {
    if (path.empty()) return nullptr;
    if (path.size() == 1) return choosableItem(path.front());
    const NSMenu* menu = this;
    // Walks all titles but the last: for File, Export, PNG it enters File, then Export, and leaves
    // PNG to the loop below. The first match at each level is final, with no return to a later
    // submenu of the same title.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const auto step = std::find_if(menu->items_.begin(), menu->items_.end(), [&](const auto& item) {
            return !item->isHidden && item->hasSubmenu() && item->isEffectivelyEnabled() && item->title == path[i];
        });
        if (step == menu->items_.end()) return nullptr;
        menu = (*step)->submenu().get();
    }
    // Unlike the lookup by a single title, this looks at the innermost menu's direct items only.
    for (const auto& item : menu->items_) {
        if (item->isHidden || item->isSeparatorItem() || item->hasSubmenu() || !item->isEffectivelyEnabled()) continue;
        if (item->title == path.back()) return item;
    }
    return nullptr;
}

bool NSMenu::track(CGPoint location, NSView*) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Held for the extent: a delegate or an action may drop the last other owner.
    std::shared_ptr<NSMenu> self = weak_from_this().lock();
    MenuPresentation presentation;
    presentation.title = title;
    presentation.location = location;
    for (const auto& item : items_) {
        // Hidden items leave no slot, so positions here can differ from those in items_: Cut, a
        // hidden Copy, a separator and Paste give "Cut", "", "Paste".
        if (!item->isHidden) presentation.itemTitles.push_back(item->isSeparatorItem() ? std::string() : item->title);
    }
    std::shared_ptr<NSMenuItem> chosen;
    {
        RunLoopModeScope tracking(NSEventTrackingRunLoopMode);
        if (auto d = delegate.lock()) d->menuWillOpen(*this);
        ModalPresenter::installed()->presentMenu(*this, presentation);
        if (presentation.answered) {
            // Looked up before menuDidClose, so a delegate that changes the menu there does not
            // alter the choice; the shared pointer keeps the item alive until its action has run.
            chosen = presentation.chosenPath.empty() ? choosableItem(presentation.chosenItem)
                                                     : choosableItem(presentation.chosenPath);
        }
        // Locked afresh, as the delegate may have gone while the menu was open.
        if (auto d = delegate.lock()) d->menuDidClose(*this);
    }
    // Also reached when the presenter answered with a title or path that matches no choosable
    // item.
    if (!chosen) return false;
    if (chosen->action) chosen->action(*chosen);
    return true;
}

bool NSMenu::popUp(const NSMenuItem*, CGPoint location, NSView* view) { return track(location, view); }

void NSMenu::popUpContextMenu(NSMenu& menu, const NSEvent*, NSView* view) { menu.track(CGPoint{}, view); }

}  // namespace quillet
