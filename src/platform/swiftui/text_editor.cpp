#include "platform/swiftui/text_editor.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "platform/appkit/ns_scroll_view.h"
#include "platform/appkit/ns_text_view.h"
#include "platform/swiftui/ns_view_representable.h"

namespace quillet {

namespace {

// The width an editor asks for when nothing proposes one.
constexpr CGFloat kIdealWidth = 200;

// The scroll view of an editor: it knows its text view, so a lookup needs no cast chain.
class TextEditorScrollView final : public NSScrollView {
public:
    std::shared_ptr<NSTextView> textView;
};

struct TextEditorCoordinator final : NSTextViewDelegate {
    explicit TextEditorCoordinator(Binding<std::string> b) : binding(std::move(b)) {}
    void textDidChange(NSTextView& view) override {
        // The latest pass's binding: a view rebuilt with another source writes there.
        if (binding.wrappedValue() != view.string()) binding.setWrappedValue(view.string());
    }
    Binding<std::string> binding;
};

struct TextEditorRepresentable {
    using NSViewType = TextEditorScrollView;
    using Coordinator = TextEditorCoordinator;

    Binding<std::string> text;
    TextEditorStyle style;

    std::shared_ptr<Coordinator> makeCoordinator() const { return std::make_shared<Coordinator>(text); }

    std::shared_ptr<TextEditorScrollView> makeNSView(NSViewRepresentableContext<Coordinator>& context) const {
        auto scroll = std::make_shared<TextEditorScrollView>();
        auto view = std::make_shared<NSTextView>();
        view->setRichText(false);
        view->setAllowsUndo(true);
        view->setEditable(true);
        view->setVerticallyResizable(true);
        view->setWidthTracksTextView(true);
        view->setAutoresizingMask(NSView::widthSizable);
        view->setDelegate(context.coordinator);
        scroll->setHasVerticalScroller(true);
        scroll->setAutohidesScrollers(true);
        scroll->setDocumentView(view);
        scroll->textView = view;
        return scroll;
    }

    void updateNSView(TextEditorScrollView& scroll, NSViewRepresentableContext<Coordinator>& context) const {
        context.coordinator->binding = text;
        NSTextView& view = *scroll.textView;
        // Each is set only when it differs: a pass that changes nothing lays out and draws nothing.
        if (const NSFont font = style.font.nsFont(); !(view.font() == font)) view.setFont(font);
        if (view.drawsBackground() == style.scrollContentBackgroundHidden) {
            view.setDrawsBackground(!style.scrollContentBackgroundHidden);
        }
        if (view.isEditable() != context.environment.isEnabled) view.setEditable(context.environment.isEnabled);
        const std::string shown = text.wrappedValue();
        // Only a change from elsewhere is put in: setting the same text would reset the caret
        // and the undo of what is being typed.
        if (view.string() != shown) view.setString(shown);
    }

    std::optional<CGSize> sizeThatFits(ProposedViewSize proposal, TextEditorScrollView& scroll,
                                       NSViewRepresentableContext<Coordinator>&) const {
        const CGFloat width =
            proposal.width && std::isfinite(*proposal.width) ? std::max<CGFloat>(*proposal.width, 0) : kIdealWidth;
        if (proposal.height && std::isfinite(*proposal.height)) return CGSize{width, *proposal.height};
        // Ideal height: the text's at this width.
        NSTextView& view = *scroll.textView;
        if (view.frame().width() != width) view.setFrameSize(CGSize{width, view.frame().height()});
        return CGSize{width, std::ceil(view.usedHeight())};
    }

    static void dismantleNSView(TextEditorScrollView& scroll, Coordinator&) { scroll.textView->setDelegate({}); }
};

}  // namespace

AnyView TextEditor(Binding<std::string> text, TextEditorStyle style) {
    return NSViewRepresentable(TextEditorRepresentable{std::move(text), std::move(style)});
}

NSTextView* textEditorTextView(NSView& materialised) {
    auto* scroll = dynamic_cast<TextEditorScrollView*>(&materialised);
    return scroll ? scroll->textView.get() : nullptr;
}

}  // namespace quillet
