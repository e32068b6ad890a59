// SimLanguageRecognition: the language recogniser's answers as a test scripts them, per text,
// with exact probabilities; a text nobody scripted gets CLD2's answer.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/nl_language_recognizer.h"

namespace quillet::sim {

class SimLanguageRecognition {
public:
    // Installs itself as the recogniser's backend; the previous one comes back when destroyed.
    SimLanguageRecognition();
    ~SimLanguageRecognition();
    SimLanguageRecognition(const SimLanguageRecognition&) = delete;
    SimLanguageRecognition& operator=(const SimLanguageRecognition&) = delete;

    // What a recogniser that processed exactly `text` answers (most probable first after
    // sorting); an empty list answers that the language cannot be told.
    void scriptHypotheses(std::string text, std::vector<NLLanguageHypothesis> hypotheses);
    // The texts the recognisers were asked about, in order.
    std::vector<std::string> recognized() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::map<std::string, std::vector<NLLanguageHypothesis>, std::less<>> scripted;
        std::vector<std::string> recognized;
    };
    class Backend;

    std::shared_ptr<State> state_;
    std::shared_ptr<LanguageRecognitionBackend> previous_;
};

}  // namespace quillet::sim
