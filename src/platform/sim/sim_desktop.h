// SimDesktop: the simulated desktop around the program. For now it holds what the system
// facts and diagnostics read: the permissions, the screens and the dark-mode switch, the
// keyboard layout and type, the event taps of other processes, the holder of secure input,
// and the running applications by process identifier, bundle identifier and name. Our own
// process is one of them (its real process identifier, our bundle identifier). URLs the
// program opens are recorded, never opened.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/appkit_backend.h"
#include "platform/events/events_backend.h"
#include "platform/net/url.h"

namespace quillet::sim {

struct AppSpec {
    std::optional<std::string> bundleIdentifier{};
    std::string name{};
    std::optional<pid_t> pid{};  // from 1000 up when absent
};

class SimApp {
public:
    pid_t pid() const { return pid_; }
    const std::optional<std::string>& bundleIdentifier() const { return bundleIdentifier_; }
    const std::string& name() const { return name_; }
    bool isTerminated() const { return terminated_; }

private:
    friend class SimDesktop;
    SimApp(pid_t pid, std::optional<std::string> bundleIdentifier, std::string name)
        : pid_(pid), bundleIdentifier_(std::move(bundleIdentifier)), name_(std::move(name)) {}
    pid_t pid_;
    std::optional<std::string> bundleIdentifier_;
    std::string name_;
    bool terminated_ = false;
};

// One display, in AppKit coordinates. Without a visible frame the frame stands in, less the
// 24 pt menu bar on the primary screen.
struct ScreenSpec {
    CGRect frame{};
    std::optional<CGRect> visibleFrame{};
    CGFloat backingScaleFactor = 2;
};

class SimDesktop final : public AppKitBackend, public AccessibilityBackend, public EventsBackend {
public:
    // All granted unless a test withdraws them.
    struct Permissions {
        std::atomic<bool> accessibility{true};
        std::atomic<bool> screenRecording{true};
        std::atomic<bool> inputMonitoring{true};
    };

    class Keyboard {
    public:
        // One of the built-in layouts (KeyboardLayoutTable); throws std::invalid_argument otherwise.
        void setLayout(std::string_view inputSourceID);
        // The physical keyboard's type number (kKeyboardTypeANSI, ISO, JIS or any other).
        void setKeyboardType(std::uint8_t type);
        // The system reports no current layout at all.
        void removeLayout();

    private:
        friend class SimDesktop;
        explicit Keyboard(SimDesktop& desktop) : desktop_(desktop) {}
        SimDesktop& desktop_;
    };

    class Input {
    public:
        // A tap of another process, listed after those before it.
        void addForeignTap(const CGEventTapInformation& tap);
        void removeForeignTaps();
        // Reads of the tap table fail with this error (success: they work again).
        void failTapList(CGError error);

    private:
        friend class SimDesktop;
        explicit Input(SimDesktop& desktop) : desktop_(desktop) {}
        SimDesktop& desktop_;
    };

    SimDesktop();
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    Permissions& permissions() { return permissions_; }
    // Requests for the accessibility and screen-recording permissions, counted; nobody is asked.
    int trustPrompts() const;
    int screenCaptureRequests() const;

    // Primary first; an empty list is a machine without a display.
    void setScreens(const std::vector<ScreenSpec>& screens);
    void setDarkMode(bool dark);

    Keyboard& keyboard() { return keyboard_; }
    Input& input() { return input_; }

    // A running application; the reference stays valid for the desktop's life.
    SimApp& launch(const AppSpec& spec);
    // The application ends: it is no longer found by its process identifier.
    void terminate(SimApp& app);
    // Our own process.
    SimApp& ownApplication() { return *apps_.front(); }

    // The process that holds Secure Event Input; none (the default) turns it off.
    void setSecureInput(std::optional<pid_t> holder);

    // Every URL the program opened, in order.
    std::vector<URL> openedURLs() const;
    void clearOpenedURLs();
    // No application takes URLs: opening one answers false and records nothing.
    void refuseURLs(bool refuse);

    // AppKitBackend
    std::vector<ScreenDescription> screens() override;
    bool isDarkMode() override;
    bool screenCaptureAccess() override;
    void recordScreenCaptureRequest() override;
    std::optional<RunningApplicationDescription> runningApplication(pid_t processIdentifier) override;
    bool openURL(const URL& url) override;
    // AccessibilityBackend
    bool isProcessTrusted() override;
    void recordTrustPrompt() override;
    // EventsBackend
    CGError eventTapList(std::vector<CGEventTapInformation>& taps) override;
    KeyboardLayoutDescription currentKeyboardLayout() override;
    std::uint8_t keyboardType() override;
    std::optional<pid_t> secureEventInputHolder() override;

private:
    mutable std::mutex mutex_;
    Permissions permissions_;
    int trustPrompts_ = 0;
    int screenCaptureRequests_ = 0;
    std::vector<ScreenDescription> screens_;
    bool darkMode_ = false;
    std::optional<KeyboardLayoutDescription> layout_;
    std::uint8_t keyboardType_;
    std::vector<CGEventTapInformation> foreignTaps_;
    CGError tapListError_ = CGError::success;
    std::uint32_t nextTapID_ = 1;
    std::optional<pid_t> secureInputHolder_;
    std::vector<URL> openedURLs_;
    bool refuseURLs_ = false;
    std::deque<std::unique_ptr<SimApp>> apps_;
    pid_t nextPid_ = 1000;
    Keyboard keyboard_{*this};
    Input input_{*this};
};

}  // namespace quillet::sim
