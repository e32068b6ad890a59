// Pages for the onboarding window's tests: each records what the window asks and tells it, in
// one log shared by the pages of a test. Included by tests only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "onboarding/elements/stacked_elements_view_controller.h"

namespace quillet::testing {

class RecordingPage : public StackedElementsViewController {
public:
    enum class Answer { proceed, stay, later };

    RecordingPage(std::string name, std::shared_ptr<std::vector<std::string>> log, StackedElements elements = {})
        : StackedElementsViewController(std::move(elements), false), name_(std::move(name)), log_(std::move(log)) {}

    std::optional<std::string> ownTitle;
    bool allowForward = true;
    bool skipMe = false;
    Answer answer = Answer::proceed;
    // The completion of an answer given later.
    std::function<void(bool)> heldCompletion;
    std::optional<bool> lastSkipping;

    // Changes the page's own Back state the way pages do, bracketed for the window.
    void changeBackButtonEnabled(bool enabled) {
        if (const auto window = delegate()) window->willChangeButtonStates();
        setBackButtonEnabled(enabled);
        if (const auto window = delegate()) window->didChangeButtonStates();
    }

    std::optional<std::string> forwardButtonTitle() const override { return ownTitle; }
    bool shouldGoForward() override {
        note("shouldGoForward");
        return allowForward;
    }
    void willGoForward() override { note("willGoForward"); }
    void complete(bool skipping, std::function<void(bool)> completion) override {
        note("complete");
        lastSkipping = skipping;
        if (answer == Answer::later) {
            heldCompletion = std::move(completion);
            return;
        }
        completion(answer == Answer::proceed);
    }
    void onboardingWillAbort() override { note("onboardingWillAbort"); }
    bool shouldBeSkipped() override { return skipMe; }
    void didBecomeCurrent() override { note("didBecomeCurrent"); }
    void willResignCurrent() override { note("willResignCurrent"); }
    std::string typeName() const override { return name_; }

private:
    void note(const std::string& what) { log_->push_back(name_ + "." + what); }

    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
};

}  // namespace quillet::testing
