// Entry point of the application: the command line over the composition root.
#include <iostream>

#include "app/application.h"
#include "app/command_line.h"
#include "app/termination_signals.h"
#include "preferences/urlcommands/relaunch.h"

int main(int argc, char** argv) {
    if (auto status = quillet::Relaunch::runHelperIfRequested(argc, argv)) return *status;
    const auto commandLine = quillet::CommandLine::parse(argc, argv);
    if (auto status = commandLine.runWithoutApplication(std::cout, std::cerr)) return *status;
    if (commandLine.request() == quillet::CommandLine::Request::demo) {
        // The build's phrase model and renders folder.
        return commandLine.runDemo(std::cout, std::cerr, {QUILLET_DEMO_MODEL, QUILLET_DEMO_RENDERS});
    }
    // Before the Application makes any thread: a termination signal becomes an orderly quit.
    quillet::TerminationSignals::blockInProcess();
    quillet::Application::Options options;
    options.modalPresenter = commandLine.answers();
    options.relaunchedAfterCrash = commandLine.relaunchedAfterCrash();
    quillet::Application application(std::move(options));
    if (commandLine.runsUntilQuit()) {
        return application.runUntilTerminated([] { std::cout << quillet::CommandLine::runningLine() << std::flush; });
    }
    return application.run([&] { return commandLine.openLinksAndReport(std::cout, std::cerr); });
}
