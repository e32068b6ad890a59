#include "settings/panes/model_labels.h"

#include <cstdio>

#include "models/download_and_rename_task.h"
#include "models/model_repository.h"
#include "platform/concurrency/executor.h"
#include "platform/swiftui/key_value_publisher.h"

namespace quillet {

std::string gigabytesText(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(std::int64_t{1} << 30));
    return text;
}

std::string modelPickerLabel(const ModelSpec& model) {
    std::string label = model.isDownloaded() ? "\u2705 " : "\u2B07\uFE0F ";
    label += model.displayName;
    if (model.size) label += " (" + gigabytesText(*model.size) + ")";
    return label;
}

std::string downloadSizeText(const ModelSpec& model) {
    return model.size ? gigabytesText(*model.size) : ModelSpec::unknownSizeText();
}

std::string downloadErrorText(const std::string& message) {
    if (!message.empty()) return message;
    return "The model download failed.\nPlease check your internet connection and try again.";
}

ModelDownloadProgress::ModelDownloadProgress(ModelRepository& repository) : repository_(repository) {
    renew();
    // Announced before the change: the new download task is there on the next turn.
    repositoryChanges_ = repository_.objectWillChange().sink(
        [renewLater = whileAlive(weakHandles_, [](ModelDownloadProgress& self) { self.renew(); })] {
            mainQueue().enqueue(renewLater);
        });
}

ModelDownloadProgress::~ModelDownloadProgress() { weakHandles_.invalidate(); }

void ModelDownloadProgress::show(double value) {
    if (fraction.get() != value) fraction.set(value);
}

void ModelDownloadProgress::renew() {
    progress_.cancel();
    const auto task = repository_.downloadTask;
    if (!task) {
        show(0);
        return;
    }
    if (const auto download = std::dynamic_pointer_cast<DownloadAndRenameTask>(task); download && download->progress) {
        progress_ = keyValuePublisher(download->progress, "fractionCompleted", &Progress::fractionCompleted, true)
                        ->sink([this](double value) { show(value); });
        return;
    }
    show(task->fractionCompleted());
}

}  // namespace quillet
