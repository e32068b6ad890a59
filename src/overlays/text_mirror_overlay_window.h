// TextMirrorOverlayWindow: the window that mirrors the field's text for fields whose own
// drawing cannot be followed. In this form it is a plain window; the text mirror fills it.
// Main thread only.
#pragma once

#include "platform/appkit/ns_window.h"

namespace quillet {

class TextMirrorOverlayWindow final : public NSWindow {};

}  // namespace quillet
