// CompletionDemoTextField and CaretView: what the program shows in other applications,
// imitated in the onboarding window: text in the normal colour followed by a faded suggestion
// in the same font, with a blinking caret between the two. Not editable; the owner moves the
// suggestion into the text one component at a time. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"
#include "platform/appkit/ns_view.h"
#include "platform/concurrency/timer.h"
#include "ui/text_field_with_link_support.h"

namespace quillet {

// A 1-point bar that blinks: visible right after it starts, then toggled every interval.
class CaretView : public NSView {
public:
    // Blinking from the start, 1 point wide, placed by constraints.
    static std::shared_ptr<CaretView> make(CGRect frame = CGRect::zero());
    explicit CaretView(CGRect frame);
    ~CaretView() override;

    double blinkInterval() const { return blinkInterval_; }
    const NSColor& cursorColor() const { return cursorColor_; }
    bool isVisible() const { return isVisible_; }
    void setVisible(bool visible) { isVisible_ = visible; }
    const std::shared_ptr<Timer>& blinkTimer() const { return blinkTimer_; }
    // Invalidates the timer and forgets it.
    void stopBlinkTimer();

    // Shows the caret and (re)starts the repeating blink on the main queue.
    void startBlinking();

    void draw(const CGRect& dirtyRect) override;

private:
    double blinkInterval_ = 0.5;
    NSColor cursorColor_;
    bool isVisible_ = false;
    std::shared_ptr<Timer> blinkTimer_;
};

class CompletionDemoTextField : public NSView {
public:
    // Made once per field with its texts; the views are built in create.
    static std::shared_ptr<CompletionDemoTextField> create(std::string opaqueText,
                                                           std::vector<std::string> suggestionComponents,
                                                           const NSFont& font);

    const std::shared_ptr<TextFieldWithLinkSupport>& textField() const { return textField_; }
    const std::shared_ptr<CaretView>& caretView() const { return caretView_; }
    const std::string& opaqueText() const { return opaqueText_; }
    const std::vector<std::string>& remainingSuggestionComponents() const { return remainingSuggestionComponents_; }
    // The owner sets it before it calls positionCaret.
    bool isActive() const { return isActive_; }
    void setActive(bool active) { isActive_ = active; }

    // The text in the normal colour, the remaining components faded after it; re-places the
    // caret while active.
    void updateDisplay();
    // Moves the first component into the opaque text; true while components remain after it.
    // With none left it logs that and answers false.
    bool acceptNextSuggestionComponent();
    // Places the caret where the faded text begins (the end of the normal-coloured run) and
    // starts its blinking; logs and shows no caret when that place cannot be found.
    void positionCaret();

    CompletionDemoTextField(std::string opaqueText, std::vector<std::string> suggestionComponents);

private:
    void stopCaret();

    std::shared_ptr<TextFieldWithLinkSupport> textField_;
    std::shared_ptr<CaretView> caretView_;
    std::string opaqueText_;
    std::vector<std::string> remainingSuggestionComponents_;
    bool isActive_ = false;
};

}  // namespace quillet
