/*
 * Runs text-recognition requests against the installed backend and turns the outcome into results,
 * completion calls and exceptions. A handler fetches the backend once per perform call, gives it
 * the image and each request, and stores the returned lines in the request before its completion
 * handler runs. The backend sits in one process-wide slot whose fallback throws, so a missing
 * recogniser takes the same path as a failed recognition.
 */
#include "platform/appkit/vision.h"

#include <algorithm>
#include <utility>

#include "foundation/installed.h"

namespace quillet {

namespace {

class NoTextRecognition final : public TextRecognitionBackend {
public:
    std::vector<VNRecognizedTextObservation> recognizeText(const CGImage&, const VNRecognizeTextRequest&) override {
        // Thrown instead of returning no lines, so that a caller can tell a missing recogniser
        // from an image without text.
        throw NSError(VNErrorDomain, 9, "no text recogniser is installed");
    }
};

Installed<TextRecognitionBackend>& slot() {
    static Installed<TextRecognitionBackend> installed(std::make_shared<NoTextRecognition>());
    return installed;
}

}  // namespace

VNRecognizedTextObservation::VNRecognizedTextObservation(std::vector<VNRecognizedText> candidates, CGPoint topLeft,
                                                         CGPoint topRight, CGPoint bottomLeft, CGPoint bottomRight)
    : candidates_(std::move(candidates)),
      topLeft_(topLeft),
      topRight_(topRight),
      bottomLeft_(bottomLeft),
      bottomRight_(bottomRight) {}

std::vector<VNRecognizedText> VNRecognizedTextObservation::topCandidates(std::size_t maxCandidateCount) const {
    // Clamped so that the end iterator stays in range: asking for 5 of 1 candidates copies one,
    // asking for 0 copies none.
    const auto n = std::min(maxCandidateCount, candidates_.size());
    return {candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(n)};
}

float VNRecognizedTextObservation::confidence() const {
    return candidates_.empty() ? 0.0f : candidates_.front().confidence;
}

CGRect VNRecognizedTextObservation::boundingBox() const {
    const double minX = std::min({topLeft_.x, topRight_.x, bottomLeft_.x, bottomRight_.x});
    const double maxX = std::max({topLeft_.x, topRight_.x, bottomLeft_.x, bottomRight_.x});
    const double minY = std::min({topLeft_.y, topRight_.y, bottomLeft_.y, bottomRight_.y});
    const double maxY = std::max({topLeft_.y, topRight_.y, bottomLeft_.y, bottomRight_.y});
    return CGRect(minX, minY, maxX - minX, maxY - minY);
}

VNRecognizeTextRequest::VNRecognizeTextRequest(CompletionHandler completionHandler)
    : completionHandler_(std::move(completionHandler)) {}

VNImageRequestHandler::VNImageRequestHandler(CGImage image) : image_(std::move(image)) {}

void VNImageRequestHandler::perform(const std::vector<std::shared_ptr<VNRecognizeTextRequest>>& requests) const {
    // Holding the shared pointer keeps this backend alive for the whole loop, even if another is
    // installed meanwhile.
    const auto backend = TextRecognitionBackend::installed();
    for (const auto& request : requests) {
        if (!request) continue;
        try {
            request->results_ = backend->recognizeText(image_, *request);
        } catch (const NSError& error) {
            // A request performed before may still hold its old lines; they must be gone when the
            // handler looks.
            request->results_.reset();
            if (request->completionHandler_) request->completionHandler_(*request, &error);
            throw;
        }
        // Outside the try, so an NSError thrown by the handler itself does not bring a second call
        // with an error.
        if (request->completionHandler_) request->completionHandler_(*request, nullptr);
    }
}

std::shared_ptr<TextRecognitionBackend> TextRecognitionBackend::installed() { return slot().get(); }

std::shared_ptr<TextRecognitionBackend> TextRecognitionBackend::install(
    std::shared_ptr<TextRecognitionBackend> backend) {
    return slot().install(std::move(backend));
}

}  // namespace quillet
