/*
 * Feeds an image's pixels to the calling thread's Tesseract engine and turns the text lines it
 * finds into observations. recognizeText rejects sizes the library's int parameters cannot hold,
 * picks the engine that matches the request's language correction, recognises, walks the result
 * iterator and clears the engine for the next call. A start is tried once per thread and setting,
 * and a failed one is remembered as a null engine.
 */
#include "platform/appkit/vision_tesseract.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <climits>
#include <memory>
#include <string>
#include <utility>

namespace quillet {

namespace {

constexpr const char* kLanguage = "eng";

// Runs when a thread ends for the engines it kept, and at once for an engine whose Init failed.
struct EngineDeleter {
    void operator()(tesseract::TessBaseAPI* engine) const {
        engine->End();
        delete engine;
    }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

// None when the data cannot be loaded. The dictionaries are chosen when the engine starts,
// so a thread keeps one engine with them and one without.
Engine startEngine(bool languageCorrection) {
    Engine engine(new tesseract::TessBaseAPI());
    const std::string dictionaries = languageCorrection ? "1" : "0";
    // Init reads the two vectors as pairs, so they must stay equal in length and order.
    const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
    const std::vector<std::string> values{dictionaries, dictionaries};
    // The library's default folder is the Debian package's.
    if (engine->Init(nullptr, kLanguage, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        return nullptr;
    }
    // The engine writes its remarks to standard error otherwise.
    engine->SetVariable("debug_file", "/dev/null");
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    return engine;
}

tesseract::TessBaseAPI* threadEngine(bool languageCorrection) {
    // Index 0 holds the engine without dictionaries, index 1 the one with them. Callers borrow the
    // pointer and must not use it on another thread.
    thread_local Engine engines[2];
    thread_local bool tried[2] = {false, false};
    const int index = languageCorrection ? 1 : 0;
    if (!tried[index]) {
        tried[index] = true;
        engines[index] = startEngine(languageCorrection);
    }
    return engines[index].get();
}

// Tesseract ends a line's text with a line break: "Hello\n" becomes "Hello", and a text of nothing
// but breaks becomes empty, which the caller drops.
std::string withoutTrailingLineBreaks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

bool TesseractTextRecognizer::isAvailable() { return threadEngine(true) != nullptr; }

std::vector<VNRecognizedTextObservation> TesseractTextRecognizer::recognizeText(const CGImage& image,
                                                                                const VNRecognizeTextRequest& request) {
    std::vector<VNRecognizedTextObservation> lines;
    const std::size_t width = image.width();
    const std::size_t height = image.height();
    // Comes before the divisions by width and height, and before an engine is needed.
    if (width == 0 || height == 0) return lines;
    if (width > INT_MAX || height > INT_MAX || image.bytesPerRow() > INT_MAX) {
        throw NSError(VNErrorDomain, 14, "image too large to recognise");
    }
    tesseract::TessBaseAPI* engine = threadEngine(request.usesLanguageCorrection);
    if (engine == nullptr) throw NSError(VNErrorDomain, 9, "the text recogniser's English data is not installed");

    engine->SetImage(image.pixelData().data(), static_cast<int>(width), static_cast<int>(height),
                     static_cast<int>(image.bytesPerPixel()), static_cast<int>(image.bytesPerRow()));
    // Screen text at one pixel per point is about 72 dpi.
    engine->SetSourceResolution(72);
    if (engine->Recognize(nullptr) != 0) {
        // The engine outlives this call, so it lets go of the image on failure too.
        engine->Clear();
        throw NSError(VNErrorDomain, 9, "text recognition failed");
    }
    std::unique_ptr<tesseract::ResultIterator> iterator(engine->GetIterator());
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    if (iterator && !iterator->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            // In a do-while, continue jumps to the Next test, so a skipped line still moves the
            // iterator on.
            if (!iterator->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
            if (static_cast<double>(bottom - top) / h < request.minimumTextHeight) continue;
            std::unique_ptr<char[]> utf8(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!utf8) continue;
            std::string text = withoutTrailingLineBreaks(utf8.get());
            if (text.empty()) continue;
            const float confidence = iterator->Confidence(tesseract::RIL_TEXTLINE) / 100.0f;
            const double x0 = left / w, x1 = right / w;
            // Tesseract counts rows from the top, so y is flipped: in 200 rows, top 50 and bottom
            // 80 become 0.75 and 0.6.
            const double yTop = 1.0 - top / h, yBottom = 1.0 - bottom / h;
            lines.emplace_back(std::vector<VNRecognizedText>{{std::move(text), confidence}}, CGPoint{x0, yTop},
                               CGPoint{x1, yTop}, CGPoint{x0, yBottom}, CGPoint{x1, yBottom});
        } while (iterator->Next(tesseract::RIL_TEXTLINE));
    }
    // The iterator reads results the engine owns, so it has to go before Clear frees them.
    iterator.reset();
    engine->Clear();
    return lines;
}

}  // namespace quillet
