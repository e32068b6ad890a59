// NSPopUpButton: a button that shows the title of its selected item and pops its menu up when
// clicked; choosing an item selects it, then the button sends its action. With no item
// selected (or a selection outside the items) its title is empty. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_menu.h"

namespace quillet {

class NSPopUpButton : public NSButton {
public:
    explicit NSPopUpButton(CGRect frame = CGRect::zero());

    const std::shared_ptr<NSMenu>& menu() const { return menu_; }
    void addItem(std::string title);
    void removeAllItems();
    std::int64_t numberOfItems() const { return static_cast<std::int64_t>(menu_->numberOfItems()); }
    // -1 when none is selected.
    std::int64_t indexOfSelectedItem() const { return selected_; }
    // Out of range selects nothing.
    void selectItem(std::int64_t index);
    std::string titleOfSelectedItem() const;

    // Pops the menu up under the button (answered by the modal presenter); true when an item
    // was chosen.
    bool popUp();

    CGSize intrinsicContentSize() const override;
    void draw(const CGRect& dirtyRect) override;

protected:
    void clicked() override;

private:
    std::shared_ptr<NSMenu> menu_;
    std::int64_t selected_ = -1;
    // The widest item's width, kept while the titles and the font stay: measuring every title
    // at each layout of a long menu (emoji glyphs above all) costs a frame.
    struct Measured {
        std::vector<std::string> titles;
        NSFont font;
        CGFloat widest = 0;
    };
    mutable std::optional<Measured> measured_;
};

}  // namespace quillet
