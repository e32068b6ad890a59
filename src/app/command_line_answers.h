// CommandLineAnswers: the person at the screen when the program runs from a terminal. Every
// alert, an information alert too, takes the next --answer; the answer names a button by its
// title, letter case ignored. Without an answer left, or with one that names no button of
// the alert, the alert takes its cancel button, so nothing is confirmed unasked.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_alert.h"

namespace quillet {

// One alert as it was shown, its outcome, and the --answer it took (none when none was left).
struct AnsweredAlert : ModalPresentation {
    std::optional<std::string> answer;

    // An answer was given and it names no button of the alert.
    bool answerNamesNoButton() const { return answer && !answered; }
};

class CommandLineAnswers final : public ModalPresenter {
public:
    explicit CommandLineAnswers(std::vector<std::string> answers = {});

    void present(ModalPresentation& presentation) override;

    // The alerts shown since the last call, in order; they are forgotten here.
    std::vector<AnsweredAlert> takeShown();
    // Answers no alert has taken yet.
    std::vector<std::string> unusedAnswers() const;

    // The button of `buttons` whose title is `answer` ignoring letter case, if any.
    static std::optional<std::string> buttonNamed(const std::vector<std::string>& buttons, std::string_view answer);

private:
    mutable std::mutex mutex_;
    std::deque<std::string> answers_;
    std::vector<AnsweredAlert> shown_;
};

}  // namespace quillet
