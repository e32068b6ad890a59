// ContextSettingsPane: whether completions may use the screen's contents and the clipboard, and
// the two permissions they need. The permission flags live in a model kept while the pane is
// shown: checked when it is made, again whenever the application becomes active, and the
// clipboard's when its switch changes. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "foundation/while_alive.h"
#include "platform/swiftui/combine.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/observable_object.h"
#include "platform/swiftui/view_context.h"

namespace quillet {

class ContextPermissions final : public ObservableObject {
public:
    // Checks at once and follows the application's activation and the clipboard switch.
    ContextPermissions();
    ~ContextPermissions() override;

    Published<bool> screenRecordingAvailable{*this, false};
    Published<bool> pasteboardAccessDenied{*this, false};

    // The screen-capture preflight; the clipboard's denial while its switch is on, on systems
    // that report it.
    void refresh();
    // What a change of the clipboard switch does: reading the clipboard once (so the system
    // asks, where it asks), then its denial; off clears the denial.
    void pasteboardContextChanged(bool on);

    // Whether this system reports the clipboard access behaviour (15.4 or later).
    static bool systemReportsPasteboardAccess();

private:
    // Invalidated when the model goes: a delivery already queued finds it gone.
    WeakHandleFactory<ContextPermissions> weakHandles_{this};
    ObserverToken becameActive_;
    AnyCancellable pasteboardSwitch_;
    bool lastPasteboardSwitch_ = false;
};

struct ContextSettingsPane {
    // The descriptions with their privacy link (none in a build without a web host).
    static std::string screenshotsDescription(bool screenRecordingAvailable);
    static std::string clipboardDescription();

    static constexpr const char* kPasteboardSettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Pasteboard";

    AnyView body(ViewContext& ctx) const;
};

}  // namespace quillet
