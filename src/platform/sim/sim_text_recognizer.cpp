#include "platform/sim/sim_text_recognizer.h"

#include <utility>

namespace quillet::sim {

void SimTextRecognizer::setLatency(Duration latency) {
    std::lock_guard lock(mutex_);
    latency_ = latency;
}

void SimTextRecognizer::scriptResults(std::vector<VNRecognizedTextObservation> lines) {
    std::lock_guard lock(mutex_);
    scripted_.emplace_back(std::move(lines));
}

void SimTextRecognizer::scriptError(NSError error) {
    std::lock_guard lock(mutex_);
    scripted_.emplace_back(std::move(error));
}

std::vector<SimTextRecognizer::Request> SimTextRecognizer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<VNRecognizedTextObservation> SimTextRecognizer::recognizeText(const CGImage& image,
                                                                          const VNRecognizeTextRequest& request) {
    Duration latency;
    std::optional<Answer> answer;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({image.width(), image.height(), request.recognitionLevel, request.minimumTextHeight,
                             request.automaticallyDetectsLanguage, request.usesLanguageCorrection});
        latency = latency_;
        if (!scripted_.empty()) {
            answer = std::move(scripted_.front());
            scripted_.pop_front();
        }
    }
    if (latency > Duration::zero()) blockFor(latency);
    if (answer) {
        if (auto* error = std::get_if<NSError>(&*answer)) throw *error;
        return std::get<std::vector<VNRecognizedTextObservation>>(std::move(*answer));
    }
    // TODO(annotations): read the image's text annotations once images carry them.
    return {};
}

}  // namespace quillet::sim
