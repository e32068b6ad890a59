// The override pane's two appkit pieces: NativeSearchField, a search field whose text follows
// the pane's both ways and which takes the keyboard focus on request, and CmdFKeyHandler, an
// invisible view behind the pane that turns Command-F into the pane's find action. Main
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/ns_search_field.h"
#include "platform/appkit/ns_view.h"
#include "platform/swiftui/binding.h"
#include "platform/swiftui/ns_view_representable.h"

namespace quillet {

struct NativeSearchField {
    using NSViewType = NSSearchField;

    Binding<std::string> text;
    Binding<bool> focusTrigger;

    // The field's delegate and action target: writes every change of its text into the binding.
    class Coordinator final : public NSTextFieldDelegate {
    public:
        explicit Coordinator(Binding<std::string> boundText) : text_(std::move(boundText)) {}
        void searchChanged(NSSearchField& sender) { text_.setWrappedValue(sender.stringValue()); }
        void controlTextDidChange(NSTextField& field) override;
        void setText(Binding<std::string> boundText) { text_ = std::move(boundText); }

    private:
        Binding<std::string> text_;
    };
    using Context = NSViewRepresentableContext<Coordinator>;

    std::shared_ptr<Coordinator> makeCoordinator() const { return std::make_shared<Coordinator>(text); }
    std::shared_ptr<NSSearchField> makeNSView(Context& context) const;
    // An unequal text replaces the field's; an equal one leaves it (and its caret) alone. A
    // focus request is served on the next main-queue turn and cleared either way.
    void updateNSView(NSSearchField& field, Context& context) const;
    std::optional<CGSize> sizeThatFits(ProposedViewSize proposal, NSSearchField& field, Context& context) const;
};

class KeyHandlerView final : public NSView {
public:
    explicit KeyHandlerView(std::function<void()> onFind) : NSView(CGRect::zero()), onFind_(std::move(onFind)) {}
    // Command with "f" ignoring modifiers runs onFind and is consumed; anything else goes on.
    bool performKeyEquivalent(const NSEvent& event) override;
    void setOnFind(std::function<void()> onFind) { onFind_ = std::move(onFind); }

private:
    std::function<void()> onFind_;
};

struct CmdFKeyHandler {
    using NSViewType = KeyHandlerView;

    std::function<void()> onFind;
    // Runs on the main-queue turn after the view is made, with the window that hosts it (none
    // while it is in no window).
    std::function<void(NSWindow*)> onShown;

    using Context = NSViewRepresentableContext<NoCoordinator>;
    std::shared_ptr<KeyHandlerView> makeNSView(Context& context) const;
    void updateNSView(KeyHandlerView& view, Context&) const { view.setOnFind(onFind); }
};

}  // namespace quillet
