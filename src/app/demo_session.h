// DemoSession: one scripted session that shows what Quillet is for, on the simulated desktop,
// over the whole Application on a manual runtime: an editor's text area gets the focus, keys
// are typed one by one, the suggestion appears beside the caret, the accept shortcuts insert
// it, a password field is left alone, and the typing-history record is read back. Each step
// goes to a reporter: the demo's prints it, the scenario test's checks it, so both run the
// same session.
//
//   PrintingDemoReporter reporter(std::cout);
//   return DemoSession::run({.modelFile = "model.gguf", .rendersFolder = "renders"}, reporter);
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace quillet {

class ManualRuntime;

struct DemoSessionOptions {
    // Any GGUF model, loaded where it lies as a custom model; nothing is copied.
    std::filesystem::path modelFile{};
    // What is typed into the editor, key by key.
    std::string typedText = "Hello wor";
    // Where the screens go, as NN-name.png; made when missing.
    std::filesystem::path rendersFolder{};
    // The folder every file of the session goes under (QUILLET_HOME), kept afterwards; none: a
    // temporary folder, removed at the end.
    std::optional<std::filesystem::path> home{};
    // Run after the last step while the application still stands, with the runtime the session
    // drives (tests: a simulated midnight and the telemetry's maintenance pass).
    std::function<void(ManualRuntime&)> afterSession{};
};

// A typing-history record as the database gives it back.
struct DemoHistoryRecord {
    std::string application;  // its bundle identifier
    std::size_t length = 0;   // characters of its text before and after the caret
};

// What one step did and left behind.
struct DemoStep {
    int number = 0;
    std::string title{};
    // What happened, one line each, ready to print.
    std::vector<std::string> lines{};
    // The text of the field the step worked in, afterwards.
    std::string fieldText{};
    // The suggestion shown beside the caret afterwards, if any.
    std::optional<std::string> suggestion{};
    // The screen afterwards, when the step wrote it.
    std::optional<std::filesystem::path> render{};
    // The password step: Tab was handed to the focused field rather than taken by a shortcut.
    bool tabReachedField = false;
    // The last step: the typing-history records read back.
    std::vector<DemoHistoryRecord> historyRecords{};
};

class DemoReporter {
public:
    virtual ~DemoReporter() = default;
    // A line about the session itself (its home, its model), before the steps and after them.
    virtual void note(const std::string& line) = 0;
    virtual void step(const DemoStep& step) = 0;
    // The step that did not happen, and why; no step follows it.
    virtual void failed(int stepNumber, const std::string& message) = 0;
};

// Prints the numbered steps to `out`, a failure to `err`.
class PrintingDemoReporter final : public DemoReporter {
public:
    PrintingDemoReporter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    void note(const std::string& line) override;
    void step(const DemoStep& step) override;
    void failed(int stepNumber, const std::string& message) override;

private:
    std::ostream& out_;
    std::ostream& err_;
};

// Why `folder` could not be made, naming the real cause: the path in its way when that is no
// folder ("… is a file, not a folder"), else the nearest folder of the path that exists, which
// refused the write ("… cannot be written (Permission denied)").
std::string folderProblem(const std::filesystem::path& folder, const std::error_code& error);

class DemoSession {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kStepFailed = 1;

    // Makes the manual runtime, the simulated platform and the Application, runs the steps in
    // order and gives kSuccess when every one happened; otherwise reports the failing step and
    // gives kStepFailed. Step 0 is the set-up (the model loading). The calling thread drives
    // the runtime; no other runtime may be installed meanwhile.
    static int run(const DemoSessionOptions& options, DemoReporter& reporter);
};

}  // namespace quillet
