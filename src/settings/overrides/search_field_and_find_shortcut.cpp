/*
 * Moves text between a search field and its binding, and turns Command-F into a callback. Edits
 * reach the binding through the coordinator, by the delegate call or the field's action; the
 * binding's text comes back in updateNSView. Work that needs a window waits for a later main-queue
 * turn and holds its view weakly.
 */
#include "settings/overrides/search_field_and_find_shortcut.h"

#include "platform/appkit/ns_window.h"
#include "platform/concurrency/executor.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"

namespace quillet {

void NativeSearchField::Coordinator::controlTextDidChange(NSTextField& field) {
    if (dynamic_cast<NSSearchField*>(&field)) text_.setWrappedValue(field.stringValue());
}

std::shared_ptr<NSSearchField> NativeSearchField::makeNSView(Context& context) const {
    auto field = std::make_shared<NSSearchField>();
    field->setPlaceholderString("Search");
    field->setDelegate(context.coordinator);
    field->setSendsSearchStringImmediately(true);
    const std::weak_ptr<Coordinator> coordinator = context.coordinator;
    field->setAction([coordinator](NSControl& sender) {
        auto target = coordinator.lock();
        auto* search = dynamic_cast<NSSearchField*>(&sender);
        if (target && search) target->searchChanged(*search);
    });
    return field;
}

void NativeSearchField::updateNSView(NSSearchField& field, Context& context) const {
    // The coordinator outlives a single update, so it is handed the current binding here;
    // otherwise edits would keep going through an older one.
    context.coordinator->setText(text);
    const std::string wanted = text.wrappedValue();
    if (field.stringValue() != wanted) field.setStringValue(wanted);
    if (!focusTrigger.wrappedValue()) return;
    const std::weak_ptr<NSView> weak = field.weak_from_this();
    // If a second update comes before the queue runs, it enqueues another block, which focuses the
    // same field again and clears the trigger once more.
    mainQueue().enqueue([weak, trigger = focusTrigger] {
        if (auto view = weak.lock()) {
            if (NSWindow* window = view->window()) window->makeFirstResponder(view.get());
        }
        trigger.setWrappedValue(false);
    });
}

std::optional<CGSize> NativeSearchField::sizeThatFits(ProposedViewSize proposal, NSSearchField& field, Context&) const {
    // A proposed width of 320 gives 320, no proposed width gives 200; the height is the field's
    // own either way.
    return CGSize{proposal.width.value_or(200), field.intrinsicContentSize().height};
}

bool KeyHandlerView::performKeyEquivalent(const NSEvent& event) {
    if ((event.modifierFlags & ModifierFlags::command) != 0 && event.charactersIgnoringModifiers == "f") {
        // An empty callback still consumes the key, so Command-F then has no effect here and goes
        // no further.
        if (onFind_) onFind_();
        return true;
    }
    return NSView::performKeyEquivalent(event);
}

std::shared_ptr<KeyHandlerView> CmdFKeyHandler::makeNSView(Context&) const {
    auto view = std::make_shared<KeyHandlerView>(onFind);
    if (onShown) {
        const std::weak_ptr<NSView> weak = view;
        // The view has not been returned to its host yet, so its window can only be asked for a
        // turn later.
        mainQueue().enqueue([weak, shown = onShown] {
            if (auto v = weak.lock()) shown(v->window());
        });
    }
    return view;
}

}  // namespace quillet
