// The transcript of recognised screen text for the prompt: the program's extension of
// VNRecognizeTextRequest. It drops clock times, bare numbers, fragments and, given the field's
// horizontal range, everything beside the field, and joins the wrapped lines of a paragraph.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/vision.h"
#include "platform/geometry.h"
#include "screencontext/text_field_context_capture.h"

namespace quillet {

struct VNRecognizeTextRequestTranscript {
    VNRecognizeTextRequestTranscript() = delete;

    // One recognised piece of text, its best candidate with the extent of its corners
    // (normalised, origin at the bottom left, so top > bottom).
    struct TranscriptObservation {
        std::string text;
        float confidence = 0;
        CGFloat left = 0;
        CGFloat right = 0;
        CGFloat top = 0;
        CGFloat bottom = 0;

        // None for an observation without a candidate.
        static std::optional<TranscriptObservation> fromObservation(const VNRecognizedTextObservation& observation);
        // The last character that is not whitespace is ".", "!" or "?".
        bool endsWithSentenceTerminator() const;
        friend bool operator==(const TranscriptObservation&, const TranscriptObservation&) = default;
    };

    // The kept texts, the lines of a paragraph joined by a blank, paragraphs by a line feed;
    // none when nothing is kept. A pure function.
    static std::optional<std::string> transcript(const std::vector<TranscriptObservation>& observations,
                                                 std::size_t minimumWordLength,
                                                 const std::optional<TextFieldXRange>& textFieldXRange,
                                                 bool strictLineFilter, bool joinAdjacentLines, bool smartParagraphs,
                                                 float verticalGapTolerance, float minimumConfidence);
};

}  // namespace quillet
