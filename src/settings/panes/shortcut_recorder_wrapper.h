// ShortcutRecorderWrapper: the shortcut recorder control in a declarative tree, bound to the
// defaults key its shortcut is stored under and checked by a validator. Its coordinator pauses
// the application's global shortcuts while the control records, so that pressing a combination
// that is already a shortcut records it instead of triggering it, and resumes them when
// recording ends; a recorder that goes away while it records leaves nothing paused. The key
// and the validator reach the control once, when it is made. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/appkit/shortcut_recorder_view.h"
#include "platform/events/shortcuts/shortcut_validator.h"
#include "platform/swiftui/ns_view_representable.h"
#include "platform/system/key_value_observable.h"
#include "settings/settings_services.h"

namespace quillet {

struct ShortcutRecorderWrapper {
    using NSViewType = ShortcutRecorderView;

    class Coordinator {
    public:
        // The listener whose hot keys a recording pauses; none: nothing to pause.
        explicit Coordinator(SettingsServices::Source<ShortcutListener> listener) : listener_(std::move(listener)) {}
        Coordinator(const Coordinator&) = delete;
        Coordinator& operator=(const Coordinator&) = delete;
        // Gone while it had paused: the shortcuts resume on the main queue.
        ~Coordinator();

        // Follows the control's recording state, asking for a pause or a resume only when it
        // differs from what this coordinator last asked for.
        void recordingChanged(bool recording);
        bool didPause() const { return didPause_; }

        NSKeyValueObservation observation;

    private:
        SettingsServices::Source<ShortcutListener> listener_;
        bool didPause_ = false;
    };
    using Context = NSViewRepresentableContext<Coordinator>;

    std::string associatedUserDefaultsKey;
    std::shared_ptr<const ShortcutValidator> validator;
    SettingsServices::Source<ShortcutListener> shortcutListener;

    std::shared_ptr<Coordinator> makeCoordinator() const { return std::make_shared<Coordinator>(shortcutListener); }
    std::shared_ptr<ShortcutRecorderView> makeNSView(Context& context) const;
    void updateNSView(ShortcutRecorderView&, Context&) const {}
    // The control fills the frame it is given, its own size on an axis without one.
    std::optional<CGSize> sizeThatFits(ProposedViewSize proposal, ShortcutRecorderView& view, Context&) const;
};

// The recorder as the panes place it: 150 × 19 points, centred.
AnyView shortcutRecorder(const SettingsServices& services, std::string_view defaultsKey,
                         std::shared_ptr<const ShortcutValidator> validator);

}  // namespace quillet
