// Text recognition in the shape of the platform's Vision requests: a request handler over one
// image performs text-recognition requests, whose results are the recognised lines with their
// candidates and corners (normalised, origin at the bottom left, y up). The recognising itself
// is the installed backend's: Tesseract in production, the simulated recogniser in tests.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/cg_image.h"
#include "platform/geometry.h"
#include "platform/ns_error.h"

namespace quillet {

// The error domain of failed requests.
inline constexpr const char VNErrorDomain[] = "com.apple.Vision";

enum class VNRequestTextRecognitionLevel : int { accurate = 0, fast = 1 };

struct VNRecognizedText {
    std::string string;
    float confidence = 0;  // 0 to 1
};

class VNRecognizedTextObservation {
public:
    // Candidates best first; corners in normalised image coordinates.
    VNRecognizedTextObservation(std::vector<VNRecognizedText> candidates, CGPoint topLeft, CGPoint topRight,
                                CGPoint bottomLeft, CGPoint bottomRight);

    // The best candidates, at most maxCandidateCount of them.
    std::vector<VNRecognizedText> topCandidates(std::size_t maxCandidateCount) const;
    // The best candidate's confidence, 0 without one.
    float confidence() const;

    CGPoint topLeft() const { return topLeft_; }
    CGPoint topRight() const { return topRight_; }
    CGPoint bottomLeft() const { return bottomLeft_; }
    CGPoint bottomRight() const { return bottomRight_; }
    // The smallest rectangle around the four corners.
    CGRect boundingBox() const;

private:
    std::vector<VNRecognizedText> candidates_;
    CGPoint topLeft_, topRight_, bottomLeft_, bottomRight_;
};

class VNRecognizeTextRequest {
public:
    // Called when the request was performed, with the error when it failed (results none).
    using CompletionHandler = std::function<void(VNRecognizeTextRequest& request, const NSError* error)>;

    explicit VNRecognizeTextRequest(CompletionHandler completionHandler = nullptr);

    VNRequestTextRecognitionLevel recognitionLevel = VNRequestTextRecognitionLevel::accurate;
    // Lines lower than this fraction of the image height are not reported.
    float minimumTextHeight = 0;
    bool automaticallyDetectsLanguage = false;
    bool usesLanguageCorrection = true;

    // The recognised lines once performed; none before, and after a failure.
    const std::optional<std::vector<VNRecognizedTextObservation>>& results() const { return results_; }

private:
    friend class VNImageRequestHandler;
    CompletionHandler completionHandler_;
    std::optional<std::vector<VNRecognizedTextObservation>> results_;
};

class VNImageRequestHandler {
public:
    explicit VNImageRequestHandler(CGImage image);

    // Performs each request in turn on the calling thread, blocking while it recognises, and
    // calls its completion handler. The first failure stops there and is thrown (NSError) after
    // the failed request's handler has run.
    void perform(const std::vector<std::shared_ptr<VNRecognizeTextRequest>>& requests) const;

private:
    CGImage image_;
};

// What recognises text. Any thread; an implementation that keeps an engine per thread may
// answer several calls at once.
class TextRecognitionBackend {
public:
    virtual ~TextRecognitionBackend() = default;

    // The lines of the image as the request asks for them, in reading order. Throws NSError.
    virtual std::vector<VNRecognizedTextObservation> recognizeText(const CGImage& image,
                                                                   const VNRecognizeTextRequest& request) = 0;

    // While none is installed, every request fails: there is nothing to recognise with.
    static std::shared_ptr<TextRecognitionBackend> installed();
    // Returns the previous one (none for the fallback); none puts the fallback back.
    static std::shared_ptr<TextRecognitionBackend> install(std::shared_ptr<TextRecognitionBackend> backend);
};

}  // namespace quillet
