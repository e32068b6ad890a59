// LabsSettingsPane: the experimental features. The word-alternatives picker (when it shows, its
// pause delay and its reveal shortcut with the two shortcut warnings), and the sync of the
// typing history between the user's machines: the switch (which warns first when the cloud
// keychain is off), the status sentence with the actions that fit it, the machines taking part,
// the space used in the cloud and the removal of the cloud data. The pane talks to the sync only
// through the installed coordinator; its status is refreshed when the group appears, every
// 5 seconds while sync is on and the pane is shown, and after each action; refreshes overlap
// freely and the last to finish wins. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/manager/shortcut_validators.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"
#include "settings/settings_services.h"
#include "sync/cloud_sync_status.h"

namespace quillet {

struct LabsSettingsPane {
    // The delays the slider offers, in seconds.
    static constexpr std::array<double, 7> pauseDelayChoices{0.5, 1, 1.5, 2, 3, 5, 10};
    // The choice nearest the stored delay, the shorter on a tie; the first for a delay that is
    // not a number.
    static std::size_t nearestPauseDelayIndex(double delay);
    // "2 s", "0.5 s".
    static std::string pauseDelayLabel(double delay);

    SharedSettingsServices services{};
    std::shared_ptr<const BogusShortcutValidator> bogusShortcutValidator = std::make_shared<BogusShortcutValidator>();

    AnyView body(ViewContext& ctx) const;
};

}  // namespace quillet
