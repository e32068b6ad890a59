// NSOpenPanel: the modal chooser of files and folders. Its configuration goes to the
// installed modal presenter, which answers for the person at the screen (the simulated one
// from its queue of open-panel answers); nobody answering cancels. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_alert.h"

namespace quillet {

inline constexpr NSModalResponse NSModalResponseCancel = 0;
inline constexpr NSModalResponse NSModalResponseOK = 1;

// "com.apple.application", the uniform type of application bundles.
inline constexpr const char UTTypeApplication[] = "com.apple.application";

// What the panel was asked for, as it is shown.
struct OpenPanelConfiguration {
    // Uniform type identifiers; empty: any file.
    std::vector<std::string> allowedContentTypes;
    bool allowsMultipleSelection = false;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    // The folder it starts in, as an absolute path; none: where it was left last.
    std::optional<std::string> directoryPath;
    friend bool operator==(const OpenPanelConfiguration&, const OpenPanelConfiguration&) = default;
};

struct OpenPanelPresentation {
    OpenPanelConfiguration configuration;
    // Filled by the presenter: the chosen items' absolute paths, and whether someone chose.
    std::vector<std::string> chosenPaths;
    bool answered = false;
};

class NSOpenPanel {
public:
    static std::shared_ptr<NSOpenPanel> openPanel() { return std::make_shared<NSOpenPanel>(); }

    const OpenPanelConfiguration& configuration() const { return configuration_; }
    void setAllowedContentTypes(std::vector<std::string> types) {
        configuration_.allowedContentTypes = std::move(types);
    }
    void setAllowsMultipleSelection(bool allows) { configuration_.allowsMultipleSelection = allows; }
    void setCanChooseFiles(bool can) { configuration_.canChooseFiles = can; }
    void setCanChooseDirectories(bool can) { configuration_.canChooseDirectories = can; }
    void setDirectoryURL(std::optional<std::string> path) { configuration_.directoryPath = std::move(path); }

    // NSModalResponseOK when someone chose (the chosen paths are then urls()), else
    // NSModalResponseCancel. A single-selection panel keeps only the first choice.
    NSModalResponse runModal();
    // As file paths; empty after a cancel.
    const std::vector<std::string>& urls() const { return urls_; }
    std::optional<std::string> url() const {
        return urls_.empty() ? std::nullopt : std::optional<std::string>(urls_.front());
    }

private:
    OpenPanelConfiguration configuration_;
    std::vector<std::string> urls_;
};

}  // namespace quillet
