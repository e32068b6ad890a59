/*
 * Collects text piece by piece and asks an exchangeable backend which languages it is written in.
 * The answer is worked out on the first query and kept until the text changes, so repeated queries
 * cost one recognition. The default backend wraps CLD2, turning its codes and percentages into the
 * platform's codes and fractions. The installed backend is shared by the recognisers of the whole
 * process.
 */
#include "platform/system/nl_language_recognizer.h"

// clang-format off
#include <cstdio>  // before CLD2's header, which uses FILE without including it
#include <cld2/public/compact_lang_det.h>
// clang-format on
#include <cld2/public/encodings.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "foundation/installed.h"
#include "foundation/text/unicode.h"

namespace quillet {

namespace {

// CLD2's codes where the platform's differ.
std::string platformLanguageCode(std::string_view code) {
    if (code == "iw") return "he";
    if (code == "zh") return "zh-Hans";
    if (code == "no") return "nb";
    return std::string(code);
}

// "un" is CLD2's unknown language; "xx-Xxxx" names a script without a language.
bool isUndetermined(std::string_view code) { return code.empty() || code == "un" || code.starts_with("xx-"); }

class CLD2Backend final : public LanguageRecognitionBackend {
public:
    std::vector<NLLanguageHypothesis> hypotheses(std::string_view text) override {
        if (text.empty()) return {};
        // CLD2 counts in int; what lies past that much text would not change its answer.
        const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX / 2));
        const CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
        CLD2::Language languages[3];
        int percents[3];
        double scores[3];
        int textBytes = 0;
        int validPrefixBytes = 0;
        bool reliable = false;
        // The checking form: ill-formed input makes CLD2 read out of bounds otherwise.
        CLD2::ExtDetectLanguageSummaryCheckUTF8(text.data(), length, true, &hints, 0, languages, percents, scores,
                                                nullptr, &textBytes, &reliable, &validPrefixBytes);
        // A valid prefix shorter than the input means CLD2 met ill-formed UTF-8, so its result is
        // dropped along with unreliable ones.
        if (!reliable || validPrefixBytes < length) return {};
        std::vector<NLLanguageHypothesis> out;
        for (int i = 0; i < 3; ++i) {
            const std::string_view code = CLD2::LanguageCode(languages[i]);
            if (isUndetermined(code) || percents[i] <= 0) {
                // An undetermined first language voids the whole answer, while an undetermined
                // second or third is merely left out.
                if (i == 0) return {};
                continue;
            }
            // A share of 95 percent becomes a probability of 0.95.
            out.push_back({platformLanguageCode(code), percents[i] / 100.0});
        }
        // Callers take the front as the dominant language, so the order matters; equal shares keep
        // CLD2's order.
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a.probability > b.probability; });
        return out;
    }
};

Installed<LanguageRecognitionBackend>& slot() {
    static Installed<LanguageRecognitionBackend> backend(NLLanguageRecognizer::cld2());
    return backend;
}

}  // namespace

void NLLanguageRecognizer::processString(std::string_view text) {
    // Each piece is checked on its own, so a character split between two calls is repaired as two
    // broken halves. Cut text at character boundaries.
    text_ += unicode::isValidUtf8(text) ? std::string(text) : unicode::repairUtf8(text);
    hypotheses_.reset();
}

void NLLanguageRecognizer::reset() {
    text_.clear();
    hypotheses_.reset();
}

const std::vector<NLLanguageHypothesis>& NLLanguageRecognizer::hypotheses() const {
    // A backend installed after this point is not asked until processString or reset clears the
    // kept answer. The returned reference also lasts only until then.
    if (!hypotheses_) hypotheses_ = installed()->hypotheses(text_);
    return *hypotheses_;
}

std::optional<std::string> NLLanguageRecognizer::dominantLanguage() const {
    const auto& all = hypotheses();
    if (all.empty()) return std::nullopt;
    return all.front().language;
}

std::vector<NLLanguageHypothesis> NLLanguageRecognizer::languageHypotheses(std::size_t maximum) const {
    const auto& all = hypotheses();
    // The count is capped at what exists, so a large maximum gives the full list and zero gives an
    // empty one.
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(maximum, all.size()))};
}

std::shared_ptr<LanguageRecognitionBackend> NLLanguageRecognizer::install(
    std::shared_ptr<LanguageRecognitionBackend> backend) {
    return slot().install(std::move(backend));
}

std::shared_ptr<LanguageRecognitionBackend> NLLanguageRecognizer::installed() { return slot().get(); }

std::shared_ptr<LanguageRecognitionBackend> NLLanguageRecognizer::cld2() {
    // One shared instance is enough, since the backend keeps no state between calls.
    static const auto backend = std::make_shared<CLD2Backend>();
    return backend;
}

}  // namespace quillet
