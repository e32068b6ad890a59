// ShortcutRecorderView: the shortcut package's recorder control. It shows the shortcut stored
// under its associated defaults key (the archive of a Shortcut in the standard domain) and
// follows later writes of that key. A click starts recording: key-downs then come through a
// local event monitor, so combinations with Command reach it before key equivalents; Escape
// without modifiers cancels; a combination the validator refuses (or reports as taken) sounds
// the beep and recording goes on; any other is stored under the key and ends recording. A click
// elsewhere, or the window resigning key, cancels. A key-down whose text does not come from its
// key (an input method's) and the key-down of a modifier key itself are ignored. While a shortcut is stored the clear
// button at the trailing end removes the key. isRecording is observable by key ("isRecording"). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/while_alive.h"
#include "platform/appkit/ns_control.h"
#include "platform/events/ns_event.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/events/shortcuts/shortcut_validator.h"
#include "platform/system/key_value_observable.h"
#include "platform/system/user_defaults.h"

namespace quillet {

class ShortcutRecorderView : public NSControl, public KeyValueObservable {
public:
    // The package's bezel styles, by their numbers.
    enum class Style : int { defaultStyle = 0, texturedRect = 1, rounded = 2, roundedRect = 3, regularSquare = 4 };
    static constexpr const char* isRecordingKey = "isRecording";
    static constexpr CGFloat clearButtonSide = 14;

    ShortcutRecorderView();
    ~ShortcutRecorderView() override;

    bool isFlipped() const override { return true; }

    const std::string& associatedUserDefaultsKey() const { return key_; }
    // From then on the control shows what the key holds, stores what is recorded and removes
    // the key when cleared. An empty key detaches it.
    void setAssociatedUserDefaultsKey(std::string key);
    // None: the package's base rule.
    const std::shared_ptr<const ShortcutValidator>& validator() const { return validator_; }
    void setValidator(std::shared_ptr<const ShortcutValidator> validator) { validator_ = std::move(validator); }
    Style style() const { return style_; }
    void setStyle(Style style);

    // What the key holds; none when nothing readable is stored.
    std::optional<Shortcut> shortcutValue() const { return shortcut_; }
    bool isRecording() const { return recording_; }
    // The text drawn: the shortcut, or the placeholder while empty or recording.
    std::string shownText() const;
    // The clear button, in the view's coordinates; none while it is hidden.
    std::optional<CGRect> clearButtonRect() const;

    // A click in one of this program's windows: the recorder that records stops unless the
    // click is in it. The desktop calls it before the click reaches the view.
    static void noteClick(const NSView* clicked);

    void startRecording();
    void cancelRecording();
    // As a click on the clear button.
    void clear();

    CGSize intrinsicContentSize() const override;
    void draw(const CGRect& dirtyRect) override;
    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent&) override {}
    bool acceptsFirstResponder() const override { return true; }

private:
    void reload();
    void endRecording();
    void setRecording(bool recording);
    // A key-down while recording; none consumes it.
    std::optional<NSEvent> recordKey(const NSEvent& event);
    // The key-down's text is what its key types in the current layout (or it has none): not
    // the text of an input method, which comes with another key's code.
    static bool textComesFromKey(const NSEvent& event);
    bool takes(const Shortcut& shortcut) const;

    std::string key_;
    std::shared_ptr<const ShortcutValidator> validator_;
    Style style_ = Style::defaultStyle;
    std::optional<Shortcut> shortcut_;
    bool recording_ = false;
    std::unique_ptr<UserDefaults::Observation> observation_;
    std::optional<NSEventMonitor> keyMonitor_;
    std::optional<NSEventMonitor> mouseMonitor_;
    ObserverToken resignKey_;
    // For the callbacks that come back later (defaults writes on other threads).
    WeakHandleFactory<ShortcutRecorderView> weakHandles_{this};
};

}  // namespace quillet
