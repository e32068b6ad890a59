/*
 * Answers alerts from a queue of button titles, one per alert in order, and keeps a record of each
 * alert until takeShown collects it. One mutex guards both the queue and the record.
 */
#include "app/command_line_answers.h"

#include <utility>

#include "foundation/text/unicode.h"

namespace quillet {

CommandLineAnswers::CommandLineAnswers(std::vector<std::string> answers)
    : answers_(std::make_move_iterator(answers.begin()), std::make_move_iterator(answers.end())) {}

void CommandLineAnswers::present(ModalPresentation& presentation) {
    std::lock_guard lock(mutex_);
    AnsweredAlert shown;
    if (!answers_.empty()) {
        shown.answer = std::move(answers_.front());
        answers_.pop_front();
    }
    const std::optional<std::string> button =
        shown.answer ? buttonNamed(presentation.buttons, *shown.answer) : std::nullopt;
    // An answer that names no button is still used up, and the alert takes its cancel button.
    presentation.chosenButton = button ? *button : presentation.cancelButton();
    presentation.answered = button.has_value();
    // Copied after the choice is made, so the record includes it; the assignment fills the base
    // part and leaves shown.answer alone.
    static_cast<ModalPresentation&>(shown) = presentation;
    shown_.push_back(std::move(shown));
}

std::vector<AnsweredAlert> CommandLineAnswers::takeShown() {
    std::lock_guard lock(mutex_);
    return std::exchange(shown_, {});
}

std::vector<std::string> CommandLineAnswers::unusedAnswers() const {
    std::lock_guard lock(mutex_);
    return {answers_.begin(), answers_.end()};
}

std::optional<std::string> CommandLineAnswers::buttonNamed(const std::vector<std::string>& buttons,
                                                           std::string_view answer) {
    // An exact match is sought first, so titles that differ only in letter case can still be told
    // apart.
    for (const std::string& button : buttons) {
        if (button == answer) return button;
    }
    const std::string folded = unicode::caseFolded(answer);
    for (const std::string& button : buttons) {
        if (unicode::caseFolded(button) == folded) return button;
    }
    return std::nullopt;
}

}  // namespace quillet
