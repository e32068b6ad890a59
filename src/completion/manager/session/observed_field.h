// ObservedField: what the field session knows of the field it observes: the application's
// bundle identifier, whether the field takes only globally posted events, and whether the
// person is typing in the middle of its line.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quillet {

class ObservedField {
public:
    // What the start finds out of the field and its application.
    void noteApplication(std::optional<std::string> bundleIdentifier) {
        appBundleIdentifier_ = std::move(bundleIdentifier);
    }
    void noteGlobalEventPosting(bool required) { fieldRequiresGlobalEventPosting_ = required; }

    // None when the application did not say.
    const std::optional<std::string>& bundleIdentifier() const { return appBundleIdentifier_; }
    // A terminal, whose lines its shell redraws: its text is read without regard to whitespace.
    bool inTerminal() const;
    // Typed text must reach the field as globally posted events.
    bool takesGlobalEventsOnly() const { return fieldRequiresGlobalEventPosting_; }

    // A cycle's reading of the caret updates whether the person is typing mid-line.
    bool typingMidLine() const { return userIsActivelyTypingMidLine_; }
    void noteTypingMidLine(bool typing) { userIsActivelyTypingMidLine_ = typing; }

    friend bool operator==(const ObservedField&, const ObservedField&) = default;

private:
    std::optional<std::string> appBundleIdentifier_;
    bool fieldRequiresGlobalEventPosting_ = false;
    bool userIsActivelyTypingMidLine_ = false;
};

}  // namespace quillet
