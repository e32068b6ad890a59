// NLLanguageRecognizer: the language a text is written in, as the platform's language codes
// ("en", "de", "he", "zh-Hans"), with the likeliest languages and their probabilities. CLD2
// answers in the application; tests install scripted answers (sim::SimLanguageRecognition).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct NLLanguageHypothesis {
    std::string language;
    double probability = 0;  // 0 to 1

    friend bool operator==(const NLLanguageHypothesis&, const NLLanguageHypothesis&) = default;
};

// What answers the recognisers.
class LanguageRecognitionBackend {
public:
    virtual ~LanguageRecognitionBackend() = default;
    // The likeliest languages of a well-formed UTF-8 text, most probable first; none when its
    // language cannot be told.
    virtual std::vector<NLLanguageHypothesis> hypotheses(std::string_view text) = 0;
};

class NLLanguageRecognizer {
public:
    // Adds text to what the recogniser has seen; ill-formed UTF-8 is repaired first.
    void processString(std::string_view text);
    // Forgets everything processed so far.
    void reset();

    // The likeliest language; none when it cannot be told.
    std::optional<std::string> dominantLanguage() const;
    // At most `maximum` languages, most probable first.
    std::vector<NLLanguageHypothesis> languageHypotheses(std::size_t maximum) const;

    // CLD2 unless something else is installed. Returns the previous one (none for CLD2); none
    // puts CLD2 back. Tests install theirs with ScopedInstall.
    static std::shared_ptr<LanguageRecognitionBackend> install(std::shared_ptr<LanguageRecognitionBackend> backend);
    static std::shared_ptr<LanguageRecognitionBackend> installed();
    // CLD2's answers: its percentage of the text for each language as the probability; an
    // answer it marks unreliable, or an unknown language, gives none.
    static std::shared_ptr<LanguageRecognitionBackend> cld2();

private:
    const std::vector<NLLanguageHypothesis>& hypotheses() const;

    std::string text_;
    mutable std::optional<std::vector<NLLanguageHypothesis>> hypotheses_;
};

}  // namespace quillet
