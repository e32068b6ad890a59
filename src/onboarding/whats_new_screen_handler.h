// WhatsNewScreenHandler: what a launch after an update shows. In this form the presentation
// comes from an installed source (none by default) and the launch records nothing yet. Main
// thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "onboarding/window/onboarding_window_controller_v2.h"

namespace quillet {

class WhatsNewScreenHandler {
public:
    // Pages for the onboarding window, or a window controller of its own.
    using WhatsNewController = std::variant<OnboardingPages, std::shared_ptr<ClosableWindowController>>;
    using PresentationSource = std::function<std::optional<WhatsNewController>()>;

    // What this launch shows; none when nothing is left to show.
    static std::optional<WhatsNewController> controllerForLaunch();
    static std::shared_ptr<PresentationSource> installPresentationSource(std::shared_ptr<PresentationSource> source);

    // Records the pages (or the window) as shown, so that they are not offered again.
    static void recordShownPages(const WhatsNewController& shown);
    // Records this launch's version and migrates what a new version changes. Every launch.
    static void recordLaunch();
};

}  // namespace quillet
