// Turning the fetched earlier inputs into the few a prompt receives: near-duplicates removed,
// texts too short or too close to the current text dropped, the longest and the latest kept.
#include <zstd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "foundation/similarity/shingle_fingerprint.h"
#include "foundation/text/unicode.h"
#include "preferences/preference_observer.h"
#include "storage/user_input_record.h"

namespace quillet {

namespace {

constexpr double kNearDuplicateSimilarity = 0.9;
constexpr std::size_t kMinimumFingerprintHashes = 3;

struct KeptText {
    std::string text;
    SFP fingerprint;
};

std::string wellFormed(std::string_view text) {
    return unicode::isValidUtf8(text) ? std::string(text) : unicode::repairUtf8(text);
}

struct CCtxFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

std::int64_t signedCount(std::uint64_t count, const char* name) {
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw std::invalid_argument(std::string("selectPromptInputs: ") + name + " is beyond the signed range");
    }
    return static_cast<std::int64_t>(count);
}

}  // namespace

std::vector<std::string> UserInputRecord::removeNearDuplicates(const std::vector<std::string>& texts) {
    if (!fingerprintMatchingEnabled().value() || texts.size() < 2) return texts;
    std::vector<KeptText> kept;
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
        const std::string& text = *it;
        SFP fingerprint(text);
        KeptText* match = nullptr;
        for (KeptText& entry : kept) {
            const bool same = fingerprint.values.size() >= kMinimumFingerprintHashes
                                  ? SFP::similarity(entry.fingerprint, fingerprint) >= kNearDuplicateSimilarity
                                  : entry.text == text;
            if (same) {
                match = &entry;
                break;
            }
        }
        if (match == nullptr) {
            kept.push_back({text, std::move(fingerprint)});
        } else if (match->text.size() < text.size()) {
            *match = {text, std::move(fingerprint)};
        }
    }
    std::vector<std::string> out;
    out.reserve(kept.size());
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) out.push_back(std::move(it->text));
    return out;
}

std::vector<std::string> UserInputRecord::filterSimilarToCurrentText(
    const std::vector<std::string>& texts, std::uint64_t minimumLength, bool skipMinimumLength,
    const std::optional<std::string>& currentText, const std::optional<PreviousInputMatcher>& matcher) {
    std::vector<std::string> candidates;
    if (skipMinimumLength) {
        candidates = texts;
    } else {
        for (const std::string& text : texts) {
            if (unicode::graphemeCountUpTo(text, minimumLength) >= minimumLength) candidates.push_back(text);
        }
    }
    candidates = removeNearDuplicates(candidates);
    if (!currentText || !matcher || !matcher->deepMatchThreshold) return candidates;

    const double threshold = *matcher->deepMatchThreshold;
    const std::string current = wellFormed(*currentText);
    // One compression context for all candidates; without one, every compression makes its own.
    const std::unique_ptr<ZSTD_CCtx, CCtxFree> context(ZSTD_createCCtx());
    std::vector<std::string> out;
    out.reserve(candidates.size());
    for (std::string& candidate : candidates) {
        // A text without a score (empty, or a compression that fails) stays.
        const auto [similar, score] =
            matcher->deepAnalyzer.similarity(wellFormed(candidate), current, threshold, context.get());
        (void)score;
        if (!similar) out.push_back(std::move(candidate));
    }
    return out;
}

std::vector<std::string> UserInputRecord::pickLongestInputs(const std::vector<std::string>& texts, std::int64_t count,
                                                            const std::unordered_set<std::string>& preferred) {
    if (count < 1 || texts.empty()) return {};
    std::vector<const std::string*> candidates;
    if (!preferred.empty()) {
        for (const std::string& text : texts) {
            if (preferred.contains(text)) candidates.push_back(&text);
        }
    }
    if (candidates.empty()) {
        for (const std::string& text : texts) candidates.push_back(&text);
    }
    const bool collapsed = previousInputCollapsedWhitespaceLengthEnabled().value();
    std::vector<std::pair<std::int64_t, const std::string*>> measured;
    measured.reserve(candidates.size());
    for (const std::string* text : candidates) {
        const std::int64_t length =
            collapsed ? collapsedWhitespaceLength(*text) : static_cast<std::int64_t>(unicode::graphemeCount(*text));
        measured.emplace_back(length, text);
    }
    std::stable_sort(measured.begin(), measured.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t taken = std::min(measured.size(), static_cast<std::size_t>(count));
    std::vector<std::string> out;
    out.reserve(taken);
    for (std::size_t i = measured.size() - taken; i < measured.size(); ++i) out.push_back(*measured[i].second);
    return out;
}

std::int64_t UserInputRecord::collapsedWhitespaceLength(std::string_view text) {
    std::int64_t length = 0;
    bool inWhiteSpace = false;
    for (unicode::Scalar c : unicode::scalars(text)) {
        const bool whiteSpace = unicode::isWhiteSpace(c);
        if (!whiteSpace || !inWhiteSpace) ++length;
        inWhiteSpace = whiteSpace;
    }
    return length;
}

std::vector<std::string> UserInputRecord::selectPromptInputs(const std::vector<std::string>& texts,
                                                             const std::optional<CaretTexts>& caret,
                                                             const std::optional<PreviousInputMatcher>& matcher,
                                                             const PreviousInputCounts& counts) {
    const std::int64_t longest = signedCount(counts.previousUserInputLongestCount, "the longest count");
    const std::int64_t recent = signedCount(counts.previousUserInputMostRecentCount, "the most-recent count");
    if (longest > std::numeric_limits<std::int64_t>::max() - recent) {
        throw std::invalid_argument("selectPromptInputs: the longest and most-recent counts overflow");
    }
    std::vector<std::string> candidates =
        caret && matcher ? filterSimilarToCurrentText(texts, counts.previousUserInputMinimumCharacters, false,
                                                      caret->textUpToCursorSanitized, matcher)
                         : texts;
    const std::int64_t total = longest + recent;
    if (total == 0 || candidates.empty()) return {};
    if (static_cast<std::uint64_t>(total) >= candidates.size()) return candidates;

    const auto tailStart = candidates.end() - static_cast<std::ptrdiff_t>(recent);
    const std::vector<std::string> head(std::make_move_iterator(candidates.begin()),
                                        std::make_move_iterator(tailStart));
    std::vector<std::string> selected = pickLongestInputs(head, longest, {});
    selected.insert(selected.end(), std::make_move_iterator(tailStart), std::make_move_iterator(candidates.end()));
    return selected;
}

}  // namespace quillet
