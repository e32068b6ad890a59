// The commands of the "quillet" scheme that take the URL itself: show a settings pane, run a
// preference action, contact support, start a diagnostic capture. Each entry is true when it
// took the URL. Main thread; each runs its action before it returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "preferences/urlcommands/pane_identifier.h"

namespace quillet {

class URL;

struct ShowPreferencePaneURLCommand {
    ShowPreferencePaneURLCommand() = delete;
    static constexpr std::string_view kHost = "showPreferencePane";
    static bool handle(const URL& url);
    // Alternative pane names and the panes they stand for.
    static std::optional<std::string_view> paneAlias(std::string_view name);
};

struct PerformPreferenceActionURLCommand {
    PerformPreferenceActionURLCommand() = delete;
    static constexpr std::string_view kHost = "performPreferenceAction";
    static constexpr std::string_view kRestoreSyncFromCloud = "restoreSyncFromCloud";
    static bool handle(const URL& url);
    // True when the person chose "Restore".
    static bool confirmRestoreFromCloud();
};

struct ContactSupportURLCommand {
    ContactSupportURLCommand() = delete;
    static constexpr std::string_view kHost = "contactSupport";
    static bool handle(const URL& url);
};

// The application delegate's support routine, run also by the status menu and the settings
// window: a background update check unless switched off, then the support form.
void createSupportRequest();

// SDC: the start-diagnostics command. Arms a ten-minute diagnostic capture for the next launch
// and relaunches the program, once the person agreed.
struct SDC {
    SDC() = delete;
    static constexpr std::string_view kHost = "startDiagnostics";
    static constexpr std::string_view kEventName = "SDC.handle";
    static constexpr std::string_view kMessageText = "Start a Diagnostic Capture?";
    static constexpr std::string_view kInformativeText =
        "Quillet restarts and records detailed logs for the next ten minutes. The logs stay on this Mac, sealed, "
        "until you attach them to a support request.";
    static constexpr std::string_view kConfirmButton = "Restart and Capture";
    static constexpr std::string_view kCancelButton = "Cancel";

    static bool handle(const URL& url);
    // True when the person chose the first button.
    static bool confirm();
    // Relaunches unless the relaunch-suppressing preference holds true.
    static void relaunch();
};

}  // namespace quillet
