/*
 * Records a key combination and keeps it in step with a defaults key. A click leads through
 * mouseDown to startRecording, which installs a key monitor; recordKey then ignores, refuses or
 * stores each key-down, and endRecording takes the monitor down again. One pointer shared by all
 * recorders names the one that records, so at most one does at a time. Writes of the defaults key
 * from elsewhere come back through reload on the main queue.
 */
#include "platform/appkit/shortcut_recorder_view.h"

#include <algorithm>
#include <utility>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_beep.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/ns_window_notifications.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/modifier_flags.h"
#include "platform/system/ns_notification_center.h"

namespace quillet {

namespace {

constexpr CGFloat kCornerRadius = 4;
constexpr CGFloat kFontSize = 11;
constexpr CGFloat kClearInset = 3;

// The one recorder that records: starting another cancels it, as focus moves between them.
ShortcutRecorderView*& recordingRecorder() {
    // A plain pointer that keeps nothing alive, so a recorder has to take itself out when it ends
    // recording or is destroyed.
    static ShortcutRecorderView* recorder = nullptr;  // the main thread's only
    return recorder;
}

}  // namespace

ShortcutRecorderView::ShortcutRecorderView() = default;

ShortcutRecorderView::~ShortcutRecorderView() {
    // Invalidated first, so that a reload still waiting in the main queue finds no view to call.
    weakHandles_.invalidate();
    if (recordingRecorder() == this) recordingRecorder() = nullptr;
    // The monitor is removed directly instead of through endRecording, which would announce a
    // change of isRecording from an object being destroyed.
    if (keyMonitor_) NSEvent::removeMonitor(*keyMonitor_);
}

void ShortcutRecorderView::setAssociatedUserDefaultsKey(std::string key) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    key_ = std::move(key);
    // The old key's observation goes before a new one is made. With an empty key none replaces it,
    // and the reload below empties the control.
    observation_.reset();
    if (!key_.empty()) {
        // A write on any thread reaches the control on the main queue.
        observation_ = UserDefaults::standard().observe(
            key_, [reloadOnMain = whileAlive(weakHandles_, [](ShortcutRecorderView& self) { self.reload(); })](
                      const auto&, const auto&) { mainQueue().enqueue(reloadOnMain); });
    }
    reload();
}

void ShortcutRecorderView::setStyle(Style style) {
    style_ = style;
    setNeedsDisplay(true);
}

void ShortcutRecorderView::reload() {
    std::optional<Shortcut> stored;
    if (!key_.empty()) {
        if (const auto data = UserDefaults::standard().dataForKey(key_)) stored = Shortcut::unarchive(*data);
    }
    // After a recording, the control's own write comes back here with the value it already holds,
    // and no redraw is needed.
    if (stored == shortcut_) return;
    shortcut_ = stored;
    setNeedsDisplay(true);
}

std::string ShortcutRecorderView::shownText() const {
    if (recording_) return "Type Shortcut";
    if (!shortcut_) return "Record Shortcut";
    return shortcut_->description();
}

std::optional<CGRect> ShortcutRecorderView::clearButtonRect() const {
    if (!shortcut_ || recording_) return std::nullopt;
    const CGRect b = bounds();
    // With bounds of 150 by 19, the side is min(14, 19 - 6) = 13 and the button sits at x = 150 -
    // 3 - 13 = 134, y = 3. A view lower than 6 points gets a side of 0, not a negative one.
    const CGFloat side = std::min(clearButtonSide, std::max<CGFloat>(b.height() - 2 * kClearInset, 0));
    return CGRect(b.maxX() - kClearInset - side, b.minY() + (b.height() - side) / 2, side, side);
}

void ShortcutRecorderView::setRecording(bool recording) {
    // Observers hear of real changes only; setting the same state again is silent.
    if (recording_ == recording) return;
    willChangeValue(isRecordingKey);
    recording_ = recording;
    didChangeValue(isRecordingKey);
    setNeedsDisplay(true);
}

void ShortcutRecorderView::startRecording() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Starting twice would add a second monitor and lose the token of the first.
    if (recording_ || !isEnabled()) return;
    // The other recorder is stopped before the pointer is replaced, so its observers see it end
    // before this one begins.
    if (ShortcutRecorderView* other = recordingRecorder(); other && other != this) other->cancelRecording();
    recordingRecorder() = this;
    // The monitor holds a weak handle. Should the view be gone, the event passes on unchanged.
    keyMonitor_ = NSEvent::addLocalMonitorForEvents(
        NSEvent::mask(NSEvent::EventType::keyDown),
        [recorder = weakHandles_.handle()](const NSEvent& event) -> std::optional<NSEvent> {
            ShortcutRecorderView* const self = recorder.get();
            return self ? self->recordKey(event) : std::optional<NSEvent>(event);
        });
    // Registered for every window, with the view's current window compared when the notification
    // arrives.
    resignKey_ = NSNotificationCenter::defaultCenter().addObserver(
        std::string(NSWindowDidResignKeyNotification), nullptr, nullptr,
        whileAlive(weakHandles_, [](ShortcutRecorderView& self, const NSNotification& note) {
            if (note.object == self.window()) self.cancelRecording();
        }));
    if (NSWindow* w = window()) w->makeFirstResponder(this);
    // Comes last, so observers of isRecording find the monitor and the shared pointer already in
    // place.
    setRecording(true);
}

void ShortcutRecorderView::endRecording() {
    if (keyMonitor_) NSEvent::removeMonitor(*keyMonitor_);
    keyMonitor_.reset();
    resignKey_.release();
    if (recordingRecorder() == this) recordingRecorder() = nullptr;
    // Also last: an observer that starts a recording from this change finds the old monitor and
    // pointer cleared.
    setRecording(false);
}

void ShortcutRecorderView::cancelRecording() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!recording_) return;
    endRecording();
}

void ShortcutRecorderView::clear() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!key_.empty()) UserDefaults::standard().removeObjectForKey(key_);
    // Reloads at once, without waiting for the observation to come round through the main queue.
    // Without a key this simply drops the shortcut held in memory.
    reload();
}

bool ShortcutRecorderView::takes(const Shortcut& shortcut) const {
    static const ShortcutValidator base;
    const ShortcutValidator& validator = validator_ ? *validator_ : base;
    if (!validator.isShortcutValid(shortcut)) return false;
    // The validator's reason is not shown anywhere; a refusal is only heard as a beep.
    std::string explanation;
    if (validator.isShortcutAlreadyTakenInMenu(shortcut, explanation)) return false;
    if (validator.isShortcutAlreadyTakenBySystem(shortcut, explanation)) return false;
    return true;
}

bool ShortcutRecorderView::textComesFromKey(const NSEvent& event) {
    const auto& text = event.charactersIgnoringModifiers;
    if (!text || text->empty()) return true;
    // Shift is passed along because charactersIgnoringModifiers still reflects it. For "é" sent
    // with the A key's code, the key's own text is "a", the two differ, and the event is ignored.
    const auto own = Shortcut::keyText(event.keyCode, (event.modifierFlags & ModifierFlags::shift) != 0);
    // Without a layout to ask, the event is taken as it says.
    return !own || *own == *text;
}

std::optional<NSEvent> ShortcutRecorderView::recordKey(const NSEvent& event) {
    if (!recording_) return event;
    // An input method's text ("é", "€") comes with a key code that is not the key pressed
    // (the A key's, 0), and a modifier key's own key-down is no combination: neither is
    // recorded, as the hot keys ignore them too. Recording goes on.
    if (Shortcut::isModifierKey(event.keyCode) || !textComesFromKey(event)) return std::nullopt;
    const Shortcut shortcut(event.keyCode, event.modifierFlags);
    // Tests the shortcut's flags, not the event's: Caps Lock is not kept in a Shortcut, so Escape
    // cancels with it on as well.
    if (event.keyCode == kVK_Escape && shortcut.modifierFlags() == 0) {
        cancelRecording();
        return std::nullopt;
    }
    if (!takes(shortcut)) {
        NSBeep();
        return std::nullopt;
    }
    // The value is stored and shortcut_ set before recording ends, so an observer of isRecording
    // already reads the new shortcut. The redraw comes from setRecording.
    if (!key_.empty()) UserDefaults::standard().setObject(PropertyList(shortcut.archive()), key_);
    shortcut_ = shortcut;
    endRecording();
    return std::nullopt;
}

void ShortcutRecorderView::noteClick(const NSView* clicked) {
    ShortcutRecorderView* recorder = recordingRecorder();
    if (!recorder) return;
    // Walks up from the clicked view, so a click in a subview of the recorder counts as inside. A
    // null view cancels.
    for (const NSView* v = clicked; v; v = v->superview()) {
        if (v == recorder) return;
    }
    recorder->cancelRecording();
}

void ShortcutRecorderView::mouseDown(const NSEvent& event) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!isEnabled()) return;
    const CGPoint point = convertFrom(event.locationInWindow, nullptr);
    // The target reaches 2 points beyond the drawn button: a button at (134, 3) with side 13 takes
    // clicks from x 132 to 149. While recording there is no button, so a click there does not
    // clear.
    if (const auto clearRect = clearButtonRect(); clearRect && clearRect->insetBy(-2, -2).contains(point)) {
        clear();
        return;
    }
    startRecording();
}

CGSize ShortcutRecorderView::intrinsicContentSize() const { return CGSize{120, 19}; }

void ShortcutRecorderView::draw(const CGRect&) {
    const auto graphics = NSGraphicsContext::current();
    if (!graphics) return;
    CGContext& context = graphics->cgContext();
    const bool dark = effectiveAppearance()->isDark();
    // The half-point inset keeps a line of width 1 inside the bounds and on whole pixels at scale
    // 1.
    const CGRect b = bounds().insetBy(0.5, 0.5);
    const CGFloat radius = style_ == Style::regularSquare ? kCornerRadius : b.height() / 2;
    // The bezel: the control fill, the accent edge while recording.
    context.beginPath();
    context.addPath(CGPath::roundedRect(b, radius, radius));
    context.setFillColor(dark ? CGColor::srgb(0.24, 0.24, 0.25, 1) : CGColor::srgb(1, 1, 1, 1));
    context.fillPath();
    // Filling uses up the current path, so the outline is added again for the stroke.
    context.beginPath();
    context.addPath(CGPath::roundedRect(b, radius, radius));
    context.setStrokeColor(recording_ ? NSColor::controlAccentColor().cgColor()
                           : dark     ? CGColor::srgb(1, 1, 1, 0.15)
                                      : CGColor::srgb(0, 0, 0, 0.2));
    context.setLineWidth(recording_ ? 2 : 1);
    context.strokePath();

    const bool placeholder = recording_ || !shortcut_;
    const NSColor color = placeholder ? NSColor::secondaryLabelColor() : NSColor::labelColor();
    NSAttributedString text(shownText(), {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(kFontSize)},
                                          {NSAttributedString::NSForegroundColorAttributeName, color}});
    const auto clearRect = clearButtonRect();
    // The text is centred in the space left of the button. For bounds 150 wide and text 60 wide, x
    // is (132 - 60) / 2 = 36 with the button and 45 without; text too wide for the space starts at
    // 2.
    const CGFloat right = clearRect ? clearRect->minX() - 2 : bounds().maxX();
    const CGSize size = text.size();
    const CGFloat x = std::max<CGFloat>((right - size.width) / 2, 2);
    text.draw(CGPoint{x, (bounds().height() - size.height) / 2});

    if (clearRect) {
        // A filled circle with a cross.
        context.beginPath();
        context.addEllipse(*clearRect);
        context.setFillColor(dark ? CGColor::srgb(1, 1, 1, 0.35) : CGColor::srgb(0, 0, 0, 0.3));
        context.fillPath();
        // For a side of 13 the inset is 3.9, which leaves a cross 5.2 points wide in the middle of
        // the circle.
        const CGFloat inset = clearRect->width() * 0.3;
        const CGRect cross = clearRect->insetBy(inset, inset);
        context.setStrokeColor(dark ? CGColor::srgb(0.15, 0.15, 0.15, 1) : CGColor::srgb(1, 1, 1, 1));
        context.setLineWidth(1.5);
        context.beginPath();
        context.move({cross.minX(), cross.minY()});
        context.addLine({cross.maxX(), cross.maxY()});
        context.move({cross.maxX(), cross.minY()});
        context.addLine({cross.minX(), cross.maxY()});
        context.strokePath();
    }
}

}  // namespace quillet
