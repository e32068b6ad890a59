// NSResponder: a link of the responder chain that answers named actions ("skipForward:"). A
// responder registers the actions it handles; NSApplication::sendAction with no target walks
// the chain and runs the first one registered. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quillet {

struct NSEvent;
class NSError;

class NSResponder {
public:
    using ActionHandler = std::function<void(const void* sender)>;

    virtual ~NSResponder() = default;

    // Replaces a handler of that name; an empty one removes it.
    void registerAction(std::string name, ActionHandler handler);
    bool respondsToAction(std::string_view name) const;
    // Runs the handler of that name with the sender; false when there is none.
    bool tryToPerform(std::string_view name, const void* sender);

    // A key that no key equivalent took, sent to the key window's first responder.
    virtual void keyDown(const NSEvent& event);

    // Asked by the window as it makes this its first responder, and as it moves on from it;
    // false refuses.
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // The error's description as an alert with one OK button, through the modal presenter;
    // returns once it was answered. The description is shown as plain text.
    void presentError(const NSError& error);

private:
    std::map<std::string, ActionHandler, std::less<>> actions_;
};

}  // namespace quillet
