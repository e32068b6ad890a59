// The command line's demo request: the model file is checked before the session writes
// anything, then the scripted session runs and prints its steps.
#include <cstdlib>
#include <ostream>
#include <system_error>

#include "app/command_line.h"
#include "app/demo_session.h"
#include "app/model_file_check.h"

namespace quillet {

int CommandLine::runDemo(std::ostream& out, std::ostream& err, const DemoDefaults& defaults) const {
    // Every parse problem is printed, not just the first, and the request ends here before any
    // file or folder is looked at.
    if (!problems_.empty()) {
        for (const std::string& problem : problems_) err << "quillet: " << problem << '\n';
        err << "quillet: see quillet --help\n";
        return kUsageError;
    }
    DemoSessionOptions options;
    options.modelFile = demoModel_.value_or(defaults.modelFile);
    if (demoText_) options.typedText = *demoText_;
    options.rendersFolder = demoRenders_.value_or(defaults.rendersFolder);
    // Checked before the QUILLET_HOME folder is made, so a wrong model path leaves no new folder
    // behind.
    if (const auto problem = modelFileProblem(options.modelFile)) {
        err << "quillet: " << *problem << '\n';
        return kUsageError;
    }
    // An empty QUILLET_HOME counts as unset, and options.home keeps its default. A folder that
    // exists already is no error for create_directories.
    if (const char* home = std::getenv("QUILLET_HOME"); home && *home) {
        options.home = home;
        std::error_code error;
        std::filesystem::create_directories(*options.home, error);
        if (error) {
            err << "quillet: QUILLET_HOME " << home << " cannot be made: " << folderProblem(*options.home, error)
                << '\n';
            return kUsageError;
        }
    }
    PrintingDemoReporter reporter(out, err);
    // Whatever went wrong inside the session becomes kDemoStepFailed; kUsageError stays for what
    // stopped it beforehand.
    return DemoSession::run(options, reporter) == DemoSession::kSuccess ? kSuccess : kDemoStepFailed;
}

}  // namespace quillet
