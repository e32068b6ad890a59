// WhatsNewScreenHandler: what a launch after an update shows, and the launch bookkeeping. A
// page of the table is offered once, at the first launch of a build that reaches its row:
// when the last launched build is below the row and the running build at or above it. Each
// page type decides on its own whether it has anything to say on this Mac. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "onboarding/onboarding_services.h"
#include "onboarding/window/onboarding_window_controller_v2.h"

namespace quillet {

class PreferencesHolder;

class WhatsNewScreenHandler {
public:
    // Pages for the onboarding window, or a window controller of its own.
    using WhatsNewController = std::variant<OnboardingPages, std::shared_ptr<ClosableWindowController>>;
    using PresentationSource = std::function<std::optional<WhatsNewController>()>;

    // One row of the table: the build that introduced the page, the page's type name, and its
    // make function, which answers none when the page has nothing to say on this Mac.
    struct Screen {
        std::int64_t build;
        std::string_view typeName;
        std::function<std::shared_ptr<NSViewController>()> makeIfNeeded;
    };
    // The program's rows, in the order the pages are shown.
    static std::vector<Screen> screens(const OnboardingServices& services);

    // What this launch shows; none when nothing is left to show. An installed presentation
    // source answers instead of the table.
    static std::optional<WhatsNewController> controllerForLaunch(const OnboardingServices& services);
    static std::optional<WhatsNewController> controllerForLaunch(std::span<const Screen> table);
    static std::shared_ptr<PresentationSource> installPresentationSource(std::shared_ptr<PresentationSource> source);

    // Records the pages (or the window) as shown in the running version.
    static void recordShownPages(const WhatsNewController& shown);
    // Records this launch's build and version, adds a history entry when the build changed,
    // and migrates instructions written before the spelling sentence moved into a setting.
    // Every launch.
    static void recordLaunch();

    // The last launched build; 0 when never recorded or not a decimal integer.
    static std::int64_t lastLaunchedBuildNumber(const PreferencesHolder& preferences);
    // The instructions with every "Use typographically …." sentence removed, its neighbours
    // kept one space apart.
    static std::string removingTypographySentences(const std::string& instructions);

    static constexpr std::size_t kMaximumHistoryEntries = 20;
    // Instructions stored before this build may still hold the sentence.
    static constexpr std::int64_t kTypographySentenceMigrationBuild = 18;
};

}  // namespace quillet
