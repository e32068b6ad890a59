// CommandLine: the program's arguments. Links are opened in order as the system would hand
// them over, their alerts answered from --answer; --help and --version answer without
// starting the application; --demo (or --model) runs the scripted session on the simulated
// desktop instead. What was done goes to standard output, what could not be done to standard
// error, and the exit status tells the two apart.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line_answers.h"
#include "platform/net/url.h"

namespace quillet {

struct CommandLineURLOutcome {
    std::string url;
    bool taken = false;                 // a command took it
    std::vector<AnsweredAlert> alerts;  // what its commands asked, with the answers
    std::string notTakenReason;         // why no command took it; empty when one did
};

class CommandLine {
public:
    // Exit statuses.
    static constexpr int kSuccess = 0;
    static constexpr int kLinkNotTaken = 1;  // a link was not taken (or not opened)
    static constexpr int kUsageError = 2;    // an argument or the environment was not understood

    static constexpr int kDemoStepFailed = 1;  // a step of the demo did not happen

    enum class Request { openLinks, help, version, demo };

    // What the demo uses when the command line names nothing else: the build's own.
    struct DemoDefaults {
        std::filesystem::path modelFile;
        std::filesystem::path rendersFolder;
    };

    // argv[0] is the program.
    static CommandLine parse(int argc, const char* const* argv);
    static CommandLine parse(const std::vector<std::string>& arguments);

    Request request() const { return request_; }
    // The first argument was the relaunch marker: this launch follows a crash.
    bool relaunchedAfterCrash() const { return relaunchedAfterCrash_; }
    // Nothing to open and nothing misunderstood: the application runs until it is quit.
    bool runsUntilQuit() const { return request_ == Request::openLinks && links_.empty() && problems_.empty(); }
    // The one line said when the application runs until it is quit: how to quit it, and
    // whether this first launch just switched launch at login on. Main thread, after the launch.
    static std::string runningLine();
    const std::vector<URL>& links() const { return links_; }
    // One sentence per argument that was not understood; such arguments are skipped.
    const std::vector<std::string>& problems() const { return problems_; }
    // Answers the alerts: the Application's modal presenter.
    const std::shared_ptr<CommandLineAnswers>& answers() const { return answers_; }
    // The demo's --model, --type and --renders.
    const std::optional<std::filesystem::path>& demoModel() const { return demoModel_; }
    const std::optional<std::string>& demoText() const { return demoText_; }
    const std::optional<std::filesystem::path>& demoRenders() const { return demoRenders_; }

    // --help, --version, or an environment the program refuses: prints the answer and gives
    // the exit status. None: the application is to start.
    std::optional<int> runWithoutApplication(std::ostream& out, std::ostream& err) const;

    // Opens the links in order on the main thread and gives what came of each; answers() must
    // be the installed presenter. Once a command has terminated the application the later
    // links are not opened.
    std::vector<CommandLineURLOutcome> openLinks() const;

    // openLinks, printing every outcome with its alerts and buttons to `out` and every problem
    // to `err`; gives the exit status.
    int openLinksAndReport(std::ostream& out, std::ostream& err) const;

    // The demo request: the model file is checked before anything is written (a bad one is a
    // usage error), then the session runs in QUILLET_HOME, or in a temporary home it removes,
    // printing its steps; kDemoStepFailed names the step that did not happen.
    int runDemo(std::ostream& out, std::ostream& err, const DemoDefaults& defaults) const;

    static std::string helpText();
    // The version and the linked libraries.
    static std::string versionText();
    // Why no command took the link.
    static std::string notTakenReason(const URL& url);
    // The outcome as openLinksAndReport prints it.
    static std::string describe(const CommandLineURLOutcome& outcome);

private:
    Request request_ = Request::openLinks;
    bool relaunchedAfterCrash_ = false;
    std::vector<URL> links_;
    std::vector<std::string> problems_;
    std::shared_ptr<CommandLineAnswers> answers_;
    std::optional<std::filesystem::path> demoModel_;
    std::optional<std::string> demoText_;
    std::optional<std::filesystem::path> demoRenders_;
};

}  // namespace quillet
