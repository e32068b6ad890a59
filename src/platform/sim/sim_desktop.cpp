#include "platform/sim/sim_desktop.h"

#include <unistd.h>

#include <stdexcept>

#include "platform/events/keyboard_type.h"
#include "platform/events/text_input_source.h"
#include "platform/system/bundle.h"

namespace quillet::sim {

namespace {
constexpr CGFloat kMenuBarHeight = 24;
}  // namespace

SimDesktop::SimDesktop() : screens_{AppKitBackend::defaultScreen()}, keyboardType_(kKeyboardTypeANSI) {
    const auto us = KeyboardLayoutTable::find("com.apple.keylayout.US");
    layout_ = KeyboardLayoutDescription{std::string(us->inputSourceID), std::string(us->localizedName)};
    apps_.push_back(std::unique_ptr<SimApp>(new SimApp(::getpid(), std::string(kBundleIdentifier), "Quillet")));
}

int SimDesktop::trustPrompts() const {
    std::lock_guard lock(mutex_);
    return trustPrompts_;
}

int SimDesktop::screenCaptureRequests() const {
    std::lock_guard lock(mutex_);
    return screenCaptureRequests_;
}

void SimDesktop::setScreens(const std::vector<ScreenSpec>& screens) {
    std::vector<ScreenDescription> descriptions;
    std::uint32_t displayID = 1;
    for (const auto& spec : screens) {
        CGRect visible = spec.frame;
        if (spec.visibleFrame) {
            visible = *spec.visibleFrame;
        } else if (descriptions.empty()) {
            visible.size.height -= kMenuBarHeight;
        }
        descriptions.push_back(ScreenDescription{spec.frame, visible, spec.backingScaleFactor,
                                                 "Display " + std::to_string(displayID), displayID});
        ++displayID;
    }
    std::lock_guard lock(mutex_);
    screens_ = std::move(descriptions);
}

void SimDesktop::setDarkMode(bool dark) {
    std::lock_guard lock(mutex_);
    darkMode_ = dark;
}

void SimDesktop::Keyboard::setLayout(std::string_view inputSourceID) {
    const auto entry = KeyboardLayoutTable::find(inputSourceID);
    if (!entry) throw std::invalid_argument("no built-in keyboard layout " + std::string(inputSourceID));
    std::lock_guard lock(desktop_.mutex_);
    desktop_.layout_ = KeyboardLayoutDescription{std::string(entry->inputSourceID), std::string(entry->localizedName)};
}

void SimDesktop::Keyboard::setKeyboardType(std::uint8_t type) {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.keyboardType_ = type;
}

void SimDesktop::Keyboard::removeLayout() {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.layout_.reset();
}

void SimDesktop::Input::addForeignTap(const CGEventTapInformation& tap) {
    std::lock_guard lock(desktop_.mutex_);
    CGEventTapInformation entry = tap;
    if (entry.eventTapID == 0) entry.eventTapID = desktop_.nextTapID_++;
    desktop_.foreignTaps_.push_back(entry);
}

void SimDesktop::Input::removeForeignTaps() {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.foreignTaps_.clear();
}

void SimDesktop::Input::failTapList(CGError error) {
    std::lock_guard lock(desktop_.mutex_);
    desktop_.tapListError_ = error;
}

SimApp& SimDesktop::launch(const AppSpec& spec) {
    std::lock_guard lock(mutex_);
    const pid_t pid = spec.pid.value_or(nextPid_++);
    apps_.push_back(std::unique_ptr<SimApp>(new SimApp(pid, spec.bundleIdentifier, spec.name)));
    return *apps_.back();
}

void SimDesktop::terminate(SimApp& app) {
    std::lock_guard lock(mutex_);
    app.terminated_ = true;
}

void SimDesktop::setSecureInput(std::optional<pid_t> holder) {
    std::lock_guard lock(mutex_);
    secureInputHolder_ = holder;
}

std::vector<URL> SimDesktop::openedURLs() const {
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

void SimDesktop::clearOpenedURLs() {
    std::lock_guard lock(mutex_);
    openedURLs_.clear();
}

void SimDesktop::refuseURLs(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseURLs_ = refuse;
}

std::vector<ScreenDescription> SimDesktop::screens() {
    std::lock_guard lock(mutex_);
    return screens_;
}

bool SimDesktop::isDarkMode() {
    std::lock_guard lock(mutex_);
    return darkMode_;
}

bool SimDesktop::screenCaptureAccess() { return permissions_.screenRecording.load(); }

void SimDesktop::recordScreenCaptureRequest() {
    std::lock_guard lock(mutex_);
    ++screenCaptureRequests_;
}

std::optional<RunningApplicationDescription> SimDesktop::runningApplication(pid_t processIdentifier) {
    std::lock_guard lock(mutex_);
    // The latest launch with the identifier wins: identifiers of ended processes are reused.
    for (auto it = apps_.rbegin(); it != apps_.rend(); ++it) {
        const SimApp& app = **it;
        if (app.pid_ != processIdentifier || app.terminated_) continue;
        return RunningApplicationDescription{app.pid_, app.bundleIdentifier_,
                                             app.name_.empty() ? std::nullopt : std::optional(app.name_)};
    }
    return std::nullopt;
}

bool SimDesktop::openURL(const URL& url) {
    std::lock_guard lock(mutex_);
    if (refuseURLs_) return false;
    openedURLs_.push_back(url);
    return true;
}

bool SimDesktop::isProcessTrusted() { return permissions_.accessibility.load(); }

void SimDesktop::recordTrustPrompt() {
    std::lock_guard lock(mutex_);
    ++trustPrompts_;
}

CGError SimDesktop::eventTapList(std::vector<CGEventTapInformation>& taps) {
    std::lock_guard lock(mutex_);
    if (tapListError_ != CGError::success) return tapListError_;
    taps = foreignTaps_;
    return CGError::success;
}

KeyboardLayoutDescription SimDesktop::currentKeyboardLayout() {
    std::lock_guard lock(mutex_);
    return layout_.value_or(KeyboardLayoutDescription{});
}

std::uint8_t SimDesktop::keyboardType() {
    std::lock_guard lock(mutex_);
    return keyboardType_;
}

std::optional<pid_t> SimDesktop::secureEventInputHolder() {
    std::lock_guard lock(mutex_);
    return secureInputHolder_;
}

}  // namespace quillet::sim
