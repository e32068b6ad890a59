#include "fieldcontext/canonical_search.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace quillet {

namespace {

const icu::Normalizer2* nfd() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return instance;
}

icu::UnicodeString alias(std::u16string_view text) {
    return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

std::u16string toStd(const icu::UnicodeString& text) {
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

}  // namespace

CanonicalSearch::CanonicalSearch(std::u16string_view text) : original_(text) {
    const icu::Normalizer2* n = nfd();
    if (n == nullptr) return;  // without normalisation data, a literal search
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = alias(text);
    const int32_t normalizedPrefix = n->spanQuickCheckYes(source, status);
    if (U_FAILURE(status) || normalizedPrefix == source.length()) return;
    // Segment by segment, so that every segment start maps to an offset of the original.
    identity_ = false;
    decomposed_.reserve(text.size() + text.size() / 4);
    std::size_t segmentStart = 0;
    const auto flush = [&](std::size_t end) {
        if (end <= segmentStart) return;
        segmentStarts_.push_back(static_cast<std::int64_t>(segmentStart));
        decomposedStarts_.push_back(decomposed_.size());
        const std::u16string_view segment = text.substr(segmentStart, end - segmentStart);
        // Nothing below U+00C0 decomposes: most segments are copied as they are.
        if (std::all_of(segment.begin(), segment.end(), [](char16_t u) { return u < 0xC0; })) {
            decomposed_.append(segment);
        } else {
            UErrorCode s = U_ZERO_ERROR;
            const icu::UnicodeString piece = n->normalize(alias(segment), s);
            if (U_SUCCESS(s)) {
                decomposed_.append(piece.getBuffer(), static_cast<std::size_t>(piece.length()));
            } else {
                decomposed_.append(segment);
            }
        }
        segmentStart = end;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        UChar32 c;
        std::size_t next = i;
        U16_NEXT(text.data(), next, text.size(), c);
        if (i > segmentStart && n->hasBoundaryBefore(c)) flush(i);
        i = next;
    }
    flush(text.size());
}

std::optional<std::u16string> CanonicalSearch::decomposed(std::u16string_view text) {
    const icu::Normalizer2* n = nfd();
    if (n == nullptr) return std::u16string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString out = n->normalize(alias(text), status);
    if (U_FAILURE(status)) return std::nullopt;
    return toStd(out);
}

bool CanonicalSearch::isBoundary(std::size_t offset) const {
    const std::u16string_view text = searched();
    if (offset == 0 || offset >= text.size()) return offset <= text.size();
    if (U16_IS_TRAIL(text[offset]) && U16_IS_LEAD(text[offset - 1])) return false;
    if (identity_) {
        const icu::Normalizer2* n = nfd();
        if (n == nullptr) return true;
        UChar32 c;
        std::size_t i = offset;
        U16_NEXT(text.data(), i, text.size(), c);
        return n->hasBoundaryBefore(c);
    }
    return std::binary_search(decomposedStarts_.begin(), decomposedStarts_.end(), offset);
}

std::int64_t CanonicalSearch::originalOffset(std::size_t offset) const {
    if (identity_) return static_cast<std::int64_t>(offset);
    if (offset >= decomposed_.size()) return static_cast<std::int64_t>(original_.size());
    const auto it = std::lower_bound(decomposedStarts_.begin(), decomposedStarts_.end(), offset);
    return segmentStarts_[static_cast<std::size_t>(it - decomposedStarts_.begin())];
}

std::size_t CanonicalSearch::decomposedOffset(std::int64_t offset) const {
    if (offset <= 0) return 0;
    if (identity_) return static_cast<std::size_t>(std::min<std::int64_t>(offset, std::ssize(original_)));
    // The first segment that starts at or after the offset.
    const auto it = std::lower_bound(segmentStarts_.begin(), segmentStarts_.end(), offset);
    if (it == segmentStarts_.end()) return decomposed_.size();
    return decomposedStarts_[static_cast<std::size_t>(it - segmentStarts_.begin())];
}

std::optional<CanonicalSearch::Match> CanonicalSearch::matchAt(std::size_t start, std::size_t length) const {
    if (!isBoundary(start) || !isBoundary(start + length)) return std::nullopt;
    const std::int64_t location = originalOffset(start);
    return Match{location, originalOffset(start + length) - location};
}

std::optional<CanonicalSearch::Match> CanonicalSearch::find(std::u16string_view pattern, std::int64_t from) const {
    const auto needle = decomposed(pattern);
    if (!needle || needle->empty()) return std::nullopt;
    const std::u16string_view text = searched();
    for (std::size_t at = text.find(*needle, decomposedOffset(from)); at != std::u16string_view::npos;
         at = text.find(*needle, at + 1)) {
        if (auto match = matchAt(at, needle->size())) return match;
    }
    return std::nullopt;
}

std::optional<CanonicalSearch::Match> CanonicalSearch::findLast(std::u16string_view pattern) const {
    const auto needle = decomposed(pattern);
    if (!needle || needle->empty()) return std::nullopt;
    const std::u16string_view text = searched();
    for (std::size_t at = text.rfind(*needle); at != std::u16string_view::npos; at = text.rfind(*needle, at - 1)) {
        if (auto match = matchAt(at, needle->size())) return match;
        if (at == 0) break;
    }
    return std::nullopt;
}

}  // namespace quillet
