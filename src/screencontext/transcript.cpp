#include "screencontext/transcript.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"

namespace quillet {

namespace {

using Observation = VNRecognizeTextRequestTranscript::TranscriptObservation;

// Kept for the process; none when ICU could not compile them.
const icu::RegexPattern* compiledPattern(const char16_t* source, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexPattern* pattern = icu::RegexPattern::compile(icu::UnicodeString(source), flags, status);
    if (U_FAILURE(status)) {
        delete pattern;
        return nullptr;
    }
    return pattern;
}

// A clock time at the end of a line, with AM or PM and a read mark or two after it (chat
// timestamps), and the whitespace before it.
const icu::RegexPattern* clockSuffixRegex() {
    static const icu::RegexPattern* pattern =
        compiledPattern(u"(?:^|\\s)(?:[01]?\\d|2[0-3]):[0-5]\\d(?:\\s*[AP]M)?(?:\\s*[\\p{L}\\p{S}/]{1,2})?\\s*$",
                        UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE);
    return pattern;
}

// Digits and list punctuation only: amounts, times, page numbers.
const icu::RegexPattern* numericLineRegex() {
    static const icu::RegexPattern* pattern = compiledPattern(u"^[0-9.,;:\\s]*$", 0);
    return pattern;
}

icu::UnicodeString unicodeString(const std::string& text) { return icu::UnicodeString::fromUTF8(text); }

std::string withoutClockSuffixes(const std::string& text) {
    const icu::RegexPattern* pattern = clockSuffixRegex();
    if (pattern == nullptr) return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = unicodeString(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

bool isNumericLine(const std::string& text) {
    const icu::RegexPattern* pattern = numericLineRegex();
    if (pattern == nullptr) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = unicodeString(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

// The pieces between runs of whitespace and newlines.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto scalar = unicode::decodeScalarFast(text, offset);
        if (unicode::isWhitespaceOrNewline(scalar.value)) {
            if (offset > start) out.push_back(text.substr(start, offset - start));
            start = offset + scalar.length;
        }
        offset += scalar.length;
    }
    if (offset > start) out.push_back(text.substr(start, offset - start));
    return out;
}

bool beginsWithLowercase(std::string_view text) {
    if (text.empty()) return false;
    return unicode::isLowercaseCharacter(text.substr(0, unicode::nextGraphemeBoundary(text, 0)));
}

std::optional<Observation> filtered(const Observation& observation, std::size_t minimumWordLength,
                                    const std::optional<TextFieldXRange>& range, bool strict, float minimumConfidence) {
    if (range && !(observation.right >= range->lower && observation.left <= range->upper)) return std::nullopt;
    auto trimmed = nonEmptyTrimmed(withoutClockSuffixes(observation.text));
    if (!trimmed) return std::nullopt;
    if (!(observation.confidence >= minimumConfidence)) return std::nullopt;
    const auto pieces = words(*trimmed);
    const bool hasLongWord = std::any_of(pieces.begin(), pieces.end(), [&](std::string_view word) {
        return unicode::graphemeCountUpTo(word, minimumWordLength) >= minimumWordLength;
    });
    if (!hasLongWord) return std::nullopt;
    if (isNumericLine(*trimmed)) return std::nullopt;
    if (strict) {
        if (!(observation.confidence >= 0.4f)) return std::nullopt;
        if (pieces.size() <= 2 && !(observation.right - observation.left >= 0.1)) return std::nullopt;
    }
    Observation kept = observation;
    kept.text = std::move(*trimmed);
    return kept;
}

}  // namespace

std::optional<Observation> Observation::fromObservation(const VNRecognizedTextObservation& observation) {
    const auto candidates = observation.topCandidates(1);
    if (candidates.empty()) return std::nullopt;
    Observation out;
    out.text = candidates.front().string;
    out.confidence = candidates.front().confidence;
    out.left = std::min(observation.topLeft().x, observation.bottomLeft().x);
    out.right = std::max(observation.topRight().x, observation.bottomRight().x);
    out.top = std::max(observation.topLeft().y, observation.topRight().y);
    out.bottom = std::min(observation.bottomLeft().y, observation.bottomRight().y);
    return out;
}

bool Observation::endsWithSentenceTerminator() const {
    std::size_t end = text.size();
    while (end > 0) {
        const auto scalar = unicode::decodeScalarBefore(text, end);
        if (!unicode::isWhitespaceOrNewline(scalar.value)) {
            return scalar.value == U'.' || scalar.value == U'!' || scalar.value == U'?';
        }
        end -= scalar.length;
    }
    return false;
}

std::optional<std::string> VNRecognizeTextRequestTranscript::transcript(
    const std::vector<TranscriptObservation>& observations, std::size_t minimumWordLength,
    const std::optional<TextFieldXRange>& textFieldXRange, bool strictLineFilter, bool joinAdjacentLines,
    bool smartParagraphs, float verticalGapTolerance, float minimumConfidence) {
    std::vector<std::vector<std::string>> paragraphs;
    std::vector<std::string> current;
    std::optional<Observation> previous;
    float previousBottom = 1.0f;

    for (const auto& observation : observations) {
        auto kept = filtered(observation, minimumWordLength, textFieldXRange, strictLineFilter, minimumConfidence);
        if (!kept) continue;
        const float gap = std::fabs(static_cast<float>(kept->top) - previousBottom);
        bool joins = false;
        if (joinAdjacentLines) {
            joins = gap <= verticalGapTolerance;
        } else if (smartParagraphs) {
            joins = previous && gap <= verticalGapTolerance && previous->right - previous->left >= 0.15 &&
                    kept->right - kept->left >= 0.05 && beginsWithLowercase(kept->text) &&
                    !previous->endsWithSentenceTerminator();
        }
        if (!joins && !current.empty()) paragraphs.push_back(std::exchange(current, {}));
        current.push_back(kept->text);
        previousBottom = static_cast<float>(kept->bottom);
        previous = std::move(kept);
    }
    if (!current.empty()) paragraphs.push_back(std::move(current));

    std::string out;
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        if (p > 0) out += '\n';
        for (std::size_t i = 0; i < paragraphs[p].size(); ++i) {
            if (i > 0) out += ' ';
            out += paragraphs[p][i];
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace quillet
