/*
 * Answers text recognition from a queue of scripted answers, or from the image's own annotations
 * once the queue is empty. Tests may script from one thread while another recognises: the mutex
 * guards the latency, the queue and the request log, and is not held during the simulated wait.
 */
#include "platform/sim/sim_text_recognizer.h"

#include <utility>

namespace quillet::sim {

void SimTextRecognizer::setLatency(Duration latency) {
    std::lock_guard lock(mutex_);
    latency_ = latency;
}

void SimTextRecognizer::scriptResults(std::vector<VNRecognizedTextObservation> lines) {
    std::lock_guard lock(mutex_);
    // Lines and errors share one queue, so they come out in the order they were scripted.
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
        // Logged before the answer is chosen, so requests that end in an error are recorded too.
        requests_.push_back({image.width(), image.height(), request.recognitionLevel, request.minimumTextHeight,
                             request.automaticallyDetectsLanguage, request.usesLanguageCorrection});
        latency = latency_;
        if (!scripted_.empty()) {
            // Taken before the wait, so an answer scripted meanwhile goes to a later request.
            answer = std::move(scripted_.front());
            scripted_.pop_front();
        }
    }
    if (latency > Duration::zero()) blockFor(latency);
    if (answer) {
        if (auto* error = std::get_if<NSError>(&*answer)) throw *error;
        return std::get<std::vector<VNRecognizedTextObservation>>(std::move(*answer));
    }
    return annotatedLines(image, request.minimumTextHeight);
}

std::vector<VNRecognizedTextObservation> SimTextRecognizer::annotatedLines(const CGImage& image,
                                                                           float minimumTextHeight) {
    std::vector<VNRecognizedTextObservation> lines;
    const double width = static_cast<double>(image.width());
    const double height = static_cast<double>(image.height());
    // Avoids dividing by zero below; an image without area has no lines.
    if (!(width > 0) || !(height > 0)) return lines;
    for (const auto& annotation : image.textAnnotations()) {
        const CGRect r = annotation.rect.standardized();
        if (r.size.height / height < minimumTextHeight) continue;
        const double left = r.minX() / width, right = r.maxX() / width;
        // Normalised y grows upwards while the image's grows downwards: in an image 200 high, a
        // line from 50 to 70 has its top at 0.75 and its bottom at 0.65.
        const double top = 1.0 - r.minY() / height, bottom = 1.0 - r.maxY() / height;
        lines.emplace_back(std::vector<VNRecognizedText>{{annotation.string, 1.0f}}, CGPoint{left, top},
                           CGPoint{right, top}, CGPoint{left, bottom}, CGPoint{right, bottom});
    }
    return lines;
}

}  // namespace quillet::sim
