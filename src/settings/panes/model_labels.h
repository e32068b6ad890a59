// What the model rows of the General and Battery panes show about a model: its picker label,
// its download size, and the notice of a failed download; and the running download's progress
// as the panes follow it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/while_alive.h"
#include "models/model_description.h"
#include "platform/swiftui/combine.h"
#include "platform/swiftui/observable_object.h"

namespace quillet {

class ModelRepository;

// Bytes in GiB with one decimal: 1,288,490,188 gives "1.2 GB".
std::string gigabytesText(std::int64_t bytes);
// "✅ " when the model's file is there, else "⬇️ "; the display name; " (1.2 GB)" when the
// size is known.
std::string modelPickerLabel(const ModelSpec& model);
// The size in GiB, or the catalogue's text for an unknown size.
std::string downloadSizeText(const ModelSpec& model);
// The repository's message for a failed download; a general sentence when it gave none.
std::string downloadErrorText(const std::string& message);

// The running download's share done (0 while none runs), followed while this lives: renewed on
// the main-queue turn after each announcement of the repository, when its download task holds
// the new value. Main thread.
class ModelDownloadProgress final : public ObservableObject {
public:
    explicit ModelDownloadProgress(ModelRepository& repository);
    ~ModelDownloadProgress() override;

    Published<double> fraction{*this, 0.0};
    // Drops the subscription and follows the download running now, if any.
    void renew();

private:
    void show(double value);

    ModelRepository& repository_;
    WeakHandleFactory<ModelDownloadProgress> weakHandles_{this};
    AnyCancellable progress_;
    AnyCancellable repositoryChanges_;
};

}  // namespace quillet
