/*
 * Answers language recognition from scripted texts and leaves other texts to CLD2. The installed
 * backend and the test's object share one mutex-guarded state through a shared_ptr, so a backend
 * that is still held keeps a valid state after the test's object is gone.
 */
#include "platform/sim/sim_language_recognition.h"

#include <algorithm>
#include <utility>

namespace quillet::sim {

class SimLanguageRecognition::Backend final : public LanguageRecognitionBackend {
public:
    explicit Backend(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::vector<NLLanguageHypothesis> hypotheses(std::string_view text) override {
        {
            // The lock covers the log and the lookup only, so it is free again while CLD2 works.
            // Scripted and unscripted texts are both logged.
            std::lock_guard lock(state_->mutex);
            state_->recognized.emplace_back(text);
            auto it = state_->scripted.find(text);
            if (it != state_->scripted.end()) return it->second;
        }
        return NLLanguageRecognizer::cld2()->hypotheses(text);
    }

private:
    std::shared_ptr<State> state_;
};

SimLanguageRecognition::SimLanguageRecognition()
    : state_(std::make_shared<State>()), previous_(NLLanguageRecognizer::install(std::make_shared<Backend>(state_))) {}

SimLanguageRecognition::~SimLanguageRecognition() { NLLanguageRecognizer::install(std::move(previous_)); }

void SimLanguageRecognition::scriptHypotheses(std::string text, std::vector<NLLanguageHypothesis> hypotheses) {
    // Stable, so hypotheses of equal probability keep the caller's order.
    std::stable_sort(hypotheses.begin(), hypotheses.end(),
                     [](const auto& a, const auto& b) { return a.probability > b.probability; });
    std::lock_guard lock(state_->mutex);
    state_->scripted.insert_or_assign(std::move(text), std::move(hypotheses));
}

std::vector<std::string> SimLanguageRecognition::recognized() const {
    std::lock_guard lock(state_->mutex);
    return state_->recognized;
}

}  // namespace quillet::sim
