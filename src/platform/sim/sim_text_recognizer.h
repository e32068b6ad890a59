// SimTextRecognizer: the simulated desktop's text recogniser. Unless a test scripted the
// answer, it reads an image's text annotations: one line per annotated line at least the
// request's minimum text height, confidence 1, with its corners normalised to the image.
// Each recognition costs the scripted latency, charged with blockFor. Any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/appkit/vision.h"
#include "platform/concurrency/clock.h"

namespace quillet::sim {

class SimTextRecognizer final : public TextRecognitionBackend {
public:
    // What one recognition was asked.
    struct Request {
        std::size_t width = 0;
        std::size_t height = 0;
        VNRequestTextRecognitionLevel recognitionLevel{};
        float minimumTextHeight = 0;
        bool automaticallyDetectsLanguage = false;
        bool usesLanguageCorrection = false;
    };

    // How long each recognition takes (default none).
    void setLatency(Duration latency);
    // The next recognition answers these lines instead of reading the image; scripted
    // answers are used once each, in order.
    void scriptResults(std::vector<VNRecognizedTextObservation> lines);
    // The next recognition fails with this error.
    void scriptError(NSError error);

    std::vector<Request> requests() const;

    std::vector<VNRecognizedTextObservation> recognizeText(const CGImage& image,
                                                           const VNRecognizeTextRequest& request) override;

    // One line per annotation of the image at least minimumTextHeight (a fraction of the image
    // height) high, in drawing order.
    static std::vector<VNRecognizedTextObservation> annotatedLines(const CGImage& image, float minimumTextHeight);

private:
    using Answer = std::variant<std::vector<VNRecognizedTextObservation>, NSError>;

    mutable std::mutex mutex_;
    Duration latency_{0};
    std::deque<Answer> scripted_;
    std::vector<Request> requests_;
};

}  // namespace quillet::sim
