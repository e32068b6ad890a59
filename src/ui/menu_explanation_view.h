// MenuExplanationView: the small wrapping line of explanation a status-menu item shows under
// itself, at least 300 points wide where the menu allows. Created only with its text. Main
// thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

class MenuExplanationView : public NSView {
public:
    // Placed by constraints: the label 14 points in from the leading edge, 20 from the
    // trailing one, 2 below the top and 4 above the bottom; the view's width at least 300 at
    // priority 999, so a required constraint may make it narrower. Made through a shared
    // pointer because the constraints hold the view.
    static std::shared_ptr<MenuExplanationView> make(const std::string& explanation);

    const std::shared_ptr<NSTextField>& label() const { return label_; }

private:
    struct Token {
        explicit Token() = default;
    };

public:
    MenuExplanationView(Token, const std::string& explanation);

private:
    std::shared_ptr<NSTextField> label_;
};

}  // namespace quillet
