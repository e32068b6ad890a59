// The production text recogniser: Tesseract's LSTM engine with Debian's English data, from the
// library's default data folder. Lines come from its result iterator, with their mean word
// confidence divided by 100 and their boxes in normalised bottom-left form; lines lower than
// the request's minimum text height are left out. Language correction switches the
// dictionaries on or off. An engine is not thread-safe, so each thread keeps its own, made
// at its first recognition. English only: there is no language detection.
#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/vision.h"

namespace quillet {

class TesseractTextRecognizer final : public TextRecognitionBackend {
public:
    // Whether the engine can start on this machine (the data is installed).
    static bool isAvailable();

    std::vector<VNRecognizedTextObservation> recognizeText(const CGImage& image,
                                                           const VNRecognizeTextRequest& request) override;
};

}  // namespace quillet
