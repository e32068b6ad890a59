// StatusItemHooks: what the status item's button shows and what a click on it does. They read
// the statistics, the attention issues and the sync, which stand above the models, so
// start-up installs them on the repository, as it installs the completion-manager maker.
#pragma once

#include <functional>

namespace quillet {

class ModelRepository;

struct StatusItemHooks {
    std::function<void(ModelRepository&)> updateButton;
    std::function<void(ModelRepository&)> buttonClicked;
};

}  // namespace quillet
