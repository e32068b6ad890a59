// The Setup pane: the checklist of what completions need and of the optional steps, with the
// actions that help a person grant a permission.
#pragma once

#include <string>

#include "settings/panes/setup_checklist.h"
#include "settings/settings_services.h"
#include "settings/setupactions/setup_actions.h"

namespace quillet {

class AnyView;
class ModelRepository;
class ViewContext;

// The checklist of what completions need (accessibility and a model) and of the optional steps,
// re-read from the system when it appears and each time the application becomes active again.
// The privacy-pane actions are its own too, as the onboarding and the Context pane call them.
struct SetupSettingsPane : SetupActions {
    SharedSettingsServices services{};

    AnyView body(ViewContext& ctx) const;

    // The header's explanation of the first open step, as Markdown; the privacy phrase links to
    // the help page when the build has a web host.
    static std::string headerDescription(const SetupStates& states, const std::string& defaultModelName);
    // Row 2's description, the same way.
    static std::string screenRecordingRowDescription();
    // Starts the download of the default model; its progress shows through the repository.
    static void downloadDefaultModel(ModelRepository& repository);
    // Turns clipboard context on, reads the clipboard once (so the system lists the program as
    // a reader) and, on the next turn, tells the attention issues to look again.
    static void enableClipboardContext();
};

}  // namespace quillet
