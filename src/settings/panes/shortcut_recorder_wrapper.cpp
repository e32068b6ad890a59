/*
 * Builds the shortcut recorder control for a declarative tree and ties its recording state to the
 * application's hot keys. makeNSView observes the control's recording key, and changes go through
 * recordingChanged to the listener as a pause or a resume. didPause_ holds the last request, which
 * tells the destructor whether a resume is still owed.
 */
#include "settings/panes/shortcut_recorder_wrapper.h"

#include <cmath>

#include "completion/manager/shortcut_listener.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

ShortcutRecorderWrapper::Coordinator::~Coordinator() {
    if (didPause_) ShortcutListener::recorderWentAway();
}

void ShortcutRecorderWrapper::Coordinator::recordingChanged(bool recording) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Repeated reports of one state stop here: true, true, false asks for one pause and one
    // resume.
    if (recording == didPause_) return;
    didPause_ = recording;
    if (const auto listener = listener_ ? listener_() : nullptr) listener->setHotKeysPaused(recording);
}

std::shared_ptr<ShortcutRecorderView> ShortcutRecorderWrapper::makeNSView(Context& context) const {
    auto recorder = std::make_shared<ShortcutRecorderView>();
    recorder->setValidator(validator);
    recorder->setAssociatedUserDefaultsKey(associatedUserDefaultsKey);
    recorder->setStyle(ShortcutRecorderView::Style::regularSquare);
    // The coordinator owns the observation, so a strong capture of it in the callback would form a
    // cycle and keep the destructor from running.
    std::weak_ptr<Coordinator> weakCoordinator = context.coordinator;
    std::weak_ptr<ShortcutRecorderView> weakRecorder = recorder;
    context.coordinator->observation =
        recorder->observe(ShortcutRecorderView::isRecordingKey, [weakCoordinator, weakRecorder](const std::string&) {
            const auto coordinator = weakCoordinator.lock();
            const auto control = weakRecorder.lock();
            if (!coordinator || !control) return;
            coordinator->recordingChanged(control->isRecording());
        });
    return recorder;
}

std::optional<CGSize> ShortcutRecorderWrapper::sizeThatFits(ProposedViewSize proposal, ShortcutRecorderView& view,
                                                            Context&) const {
    const CGSize own = view.intrinsicContentSize();
    // An infinite or NaN offer counts as none, on each axis separately: 150 by infinity gives 150
    // by the control's own height.
    const auto pick = [](std::optional<CGFloat> offer, CGFloat natural) {
        return offer && std::isfinite(*offer) ? *offer : natural;
    };
    return CGSize{pick(proposal.width, own.width), pick(proposal.height, own.height)};
}

AnyView shortcutRecorder(const SettingsServices& services, std::string_view defaultsKey,
                         std::shared_ptr<const ShortcutValidator> validator) {
    return NSViewRepresentable(
               ShortcutRecorderWrapper{std::string(defaultsKey), std::move(validator), services.shortcutListener})
        .frame(150, 19, Alignment::center());
}

}  // namespace quillet
