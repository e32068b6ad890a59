// NSMenu and NSMenuItem: menus of this program (context menus, the status menu). Popping one
// up blocks until it closes, in the event-tracking run-loop mode; the installed modal presenter
// answers for the person at the screen (the simulator's queue of answers), and the chosen
// item's action runs after the menu closed. Main thread only.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/ns_image.h"
#include "platform/geometry.h"

namespace quillet {

class NSMenu;
class NSView;
struct NSEvent;

class NSMenuItem : public std::enable_shared_from_this<NSMenuItem> {
public:
    enum class State { mixed = -1, off = 0, on = 1 };
    using Action = std::function<void(NSMenuItem&)>;

    // The Command key, the platform's default for key equivalents.
    static constexpr std::uint64_t kCommandModifier = 0x100000;

    explicit NSMenuItem(std::string title = {}, Action action = nullptr, std::string keyEquivalent = {});
    static std::shared_ptr<NSMenuItem> separator();

    std::string title;
    // None: shown disabled while the menu enables its items itself.
    Action action;
    std::string keyEquivalent;
    std::uint64_t keyEquivalentModifierMask = kCommandModifier;
    State state = State::off;
    std::int64_t tag = 0;
    std::any representedObject;
    std::optional<NSImage> image;
    // A custom view drawn in place of the title, when set.
    std::shared_ptr<NSView> view;
    std::string toolTip;
    bool isEnabled = true;
    bool isHidden = false;

    bool isSeparatorItem() const { return separator_; }
    const std::shared_ptr<NSMenu>& submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<NSMenu> submenu);
    bool hasSubmenu() const { return submenu_ != nullptr; }
    // The menu holding the item, if any.
    NSMenu* menu() const { return menu_; }

    // Whether a person can choose it now: enabled, and with an action or a submenu when its
    // menu enables its items itself.
    bool isEffectivelyEnabled() const;

private:
    friend class NSMenu;
    bool separator_ = false;
    std::shared_ptr<NSMenu> submenu_;
    NSMenu* menu_ = nullptr;
};

class NSMenuDelegate {
public:
    virtual ~NSMenuDelegate() = default;
    virtual void menuWillOpen(NSMenu&) {}
    virtual void menuDidClose(NSMenu&) {}
};

class NSMenu : public std::enable_shared_from_this<NSMenu> {
public:
    explicit NSMenu(std::string title = {});
    ~NSMenu();
    NSMenu(const NSMenu&) = delete;
    NSMenu& operator=(const NSMenu&) = delete;

    std::string title;
    bool autoenablesItems = true;
    std::weak_ptr<NSMenuDelegate> delegate;

    const std::vector<std::shared_ptr<NSMenuItem>>& items() const { return items_; }
    std::size_t numberOfItems() const { return items_.size(); }
    // An item belongs to one menu: adding one that has a menu moves it.
    void addItem(std::shared_ptr<NSMenuItem> item);
    // Makes, adds and returns an item.
    std::shared_ptr<NSMenuItem> addItem(std::string title, NSMenuItem::Action action, std::string keyEquivalent = {});
    // Positions past the end append.
    void insertItem(std::shared_ptr<NSMenuItem> item, std::size_t index);
    void removeItem(const std::shared_ptr<NSMenuItem>& item);
    void removeItemAt(std::size_t index);
    void removeAllItems();
    // The first item of this menu with the title, none when there is none.
    std::shared_ptr<NSMenuItem> itemWithTitle(std::string_view title) const;
    // -1 when the item is not in this menu.
    std::int64_t indexOfItem(const NSMenuItem& item) const;
    // The first visible, enabled item by that title that a person could choose, in this menu
    // or its submenus (depth first); none when there is none.
    std::shared_ptr<NSMenuItem> choosableItem(std::string_view title) const;
    // By a path of titles, as titles repeat across submenus: each title but the last names a
    // visible, enabled submenu item of the menu before it, and the last a choosable item of the
    // innermost menu. A path of one title is that title alone.
    std::shared_ptr<NSMenuItem> choosableItem(const std::vector<std::string>& path) const;
    // The submenu's parent menu, if any.
    NSMenu* supermenu() const { return supermenu_; }

    // Shows the menu with `positioningItem` under the point of `view` (null: screen
    // coordinates) and blocks until it closes; true when an item was chosen, whose action
    // has then run.
    bool popUp(const NSMenuItem* positioningItem, CGPoint location, NSView* view);
    // A context menu for a click (the event may be null) on a view.
    static void popUpContextMenu(NSMenu& menu, const NSEvent* event, NSView* view);

private:
    friend class NSMenuItem;
    void adopt(NSMenuItem& item);
    bool track(CGPoint location, NSView* view);

    std::vector<std::shared_ptr<NSMenuItem>> items_;
    NSMenu* supermenu_ = nullptr;
};

// One menu as the modal presenter sees it, and its outcome.
struct MenuPresentation {
    std::string title;
    // The visible items' titles, separators as empty titles.
    std::vector<std::string> itemTitles;
    CGPoint location;
    // Filled by the presenter: the title of the chosen item (an enabled item of the menu or
    // of one of its submenus), and whether one was chosen.
    std::string chosenItem;
    // The path of titles to it when the presenter chose by path (chosenItem is its last title).
    std::vector<std::string> chosenPath;
    bool answered = false;
};

}  // namespace quillet
