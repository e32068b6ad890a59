/*
 * Sorts the command line into alert answers and URLs, then opens the URLs in order inside one
 * synchronous block on the main queue. One SimModal serves the whole run, so answers left over
 * from one URL are there for the next. The termination handler is replaced for that block and put
 * back at its end.
 */
#include "preferences/urlcommands/command_line_urls.h"

#include <string_view>

#include "platform/appkit/ns_application.h"
#include "platform/concurrency/executor.h"
#include "platform/net/url.h"
#include "platform/sim/sim_modal.h"
#include "preferences/urlcommands/url_command.h"

namespace quillet {

std::vector<CommandLineURLOutcome> openURLsFromCommandLine(int argc, char** argv) {
    std::vector<std::string> answers;
    std::vector<URL> urls;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--answer") {
            // Takes the next argument whatever it looks like, so an answer is not also read as a
            // URL or option; a trailing "--answer" adds nothing.
            if (i + 1 < argc) answers.emplace_back(argv[++i]);
            continue;
        }
        if (argument.starts_with('-')) continue;
        auto url = URL::string(argument);
        if (url && url->scheme()) urls.push_back(std::move(*url));
    }
    if (urls.empty()) return {};

    std::vector<CommandLineURLOutcome> outcomes;
    mainQueue().sync([&] {
        sim::SimModal modal;
        for (auto& answer : answers) modal.queueAnswer(std::move(answer));
        bool terminated = false;
        NSApplication& application = NSApplication::shared();
        auto previousHandler = application.setTerminationHandler([&] { terminated = true; });
        for (const URL& url : urls) {
            // The handler only sets the flag, so the URL whose command terminated still gets its
            // outcome recorded.
            if (terminated) break;
            CommandLineURLOutcome outcome;
            outcome.url = url.absoluteString();
            outcome.taken = URLCommand::handle(url);
            outcome.alerts = modal.presented();
            modal.clearPresented();
            outcomes.push_back(std::move(outcome));
        }
        application.setTerminationHandler(std::move(previousHandler));
    });
    return outcomes;
}

}  // namespace quillet
