// TextEditor: a multi-line plain-text editor, the plain-text NSTextView in an NSScrollView. It
// writes its binding at every change (a keystroke, a paste, an undo) and shows the binding's
// text at every pass. It takes the width it is offered; its ideal height is its text's, so a
// frame with a minimum and a maximum height makes it grow with its text up to the maximum and
// scroll inside beyond. Main thread only.
#pragma once

#include <string>

#include "platform/swiftui/declarative_views.h"

namespace quillet {

class NSTextView;
class NSView;

struct TextEditorStyle {
    Font font = Font::body();
    // The editor's own background is not drawn, so what is behind it shows.
    bool scrollContentBackgroundHidden = false;
};

AnyView TextEditor(Binding<std::string> text, TextEditorStyle style = {});

// The text view inside a TextEditor's materialised view (a scroll view), for tests and the
// inspector; null for any other view.
NSTextView* textEditorTextView(NSView& materialised);

}  // namespace quillet
