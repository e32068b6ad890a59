/*
 * Turns the arguments into one request and carries it out up to an exit status. Parsing never
 * stops at a bad argument: it records a sentence in problems_ and goes on, and the reporting step
 * prints them later. runWithoutApplication comes first and settles help, version and an unusable
 * home folder; openLinksAndReport then opens the links on the main queue and prints each outcome.
 * The alerts that links raise are answered by the shared CommandLineAnswers object, which also
 * records them, so it has to be the installed presenter while links open.
 */
#include "app/command_line.h"

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string_view>

#include "app/library_versions.h"
#include "build_config.h"
#include "platform/appkit/ns_application.h"
#include "platform/concurrency/executor.h"
#include "platform/system/directories.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/autostart_helper.h"
#include "preferences/urlcommands/preference_url_commands.h"
#include "preferences/urlcommands/update_preference_from_url_command.h"
#include "preferences/urlcommands/url_command.h"

namespace quillet {

namespace {

constexpr std::string_view kAnswerOption = "--answer";
constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";
constexpr std::string_view kDemoOption = "--demo";
constexpr std::string_view kModelOption = "--model";
constexpr std::string_view kTypeOption = "--type";
constexpr std::string_view kRendersOption = "--renders";
// What relaunches the program after a crash puts first.
constexpr std::string_view kRelaunchedAfterCrashOption = "--relaunched-after-crash";
// The commands of the quillet scheme, for the reason a link was not taken.
constexpr std::string_view kCommandNames =
    "contactSupport, performPreferenceAction, setOverride, setPreference, showPreferencePane, startDiagnostics";

std::string curly(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

// Gives "[OK] [Cancel]" for the titles OK and Cancel, and an empty string for no buttons.
std::string buttonList(const std::vector<std::string>& buttons) {
    std::string list;
    for (const std::string& button : buttons) {
        if (!list.empty()) list += ' ';
        list += '[' + button + ']';
    }
    return list;
}

}  // namespace

// The loop starts at 1 to leave out the program name, so an argc of 0 or 1 gives an empty list.
CommandLine CommandLine::parse(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return parse(arguments);
}

// Apart from the relaunch marker, options may stand in any order, so the checks on how they
// combine wait until the loop has seen them all. A repeated --model, --type or --renders keeps the
// last value given.
CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine commandLine;
    std::vector<std::string> answers;
    bool demo = false;
    // The value after an option; none, and a problem, when the arguments end or it is empty.
    auto valueOf = [&](std::size_t& i, std::string_view what) -> std::optional<std::string> {
        // The name is taken before i moves on, since the problem text below still needs it.
        const std::string option = arguments[i];
        // The next argument is the value whatever it looks like, so --type --demo types the text
        // "--demo".
        if (i + 1 < arguments.size() && !arguments[i + 1].empty()) return arguments[++i];
        // An empty value is stepped over as well; otherwise the main loop would read it as an
        // argument of its own and report a second problem.
        if (i + 1 < arguments.size()) ++i;
        commandLine.problems_.push_back(option + " needs " + std::string(what) + " after it");
        return std::nullopt;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The marker counts at index 0 only. In "--demo --relaunched-after-crash" it sits at index
        // 1, so it becomes a problem and the flag stays false.
        if (argument == kRelaunchedAfterCrashOption) {
            if (i == 0) {
                commandLine.relaunchedAfterCrash_ = true;
            } else {
                commandLine.problems_.push_back(std::string(kRelaunchedAfterCrashOption) +
                                                " is taken only as the first argument");
            }
            continue;
        }
        if (argument == kDemoOption) {
            demo = true;
            continue;
        }
        if (argument == kModelOption) {
            // Set before the value is read, so a --model without a file is still a demo request,
            // with the missing file as its problem.
            demo = true;
            if (auto value = valueOf(i, "a GGUF model file")) commandLine.demoModel_ = std::move(*value);
            continue;
        }
        if (argument == kTypeOption) {
            if (auto value = valueOf(i, "the text to type")) commandLine.demoText_ = std::move(*value);
            continue;
        }
        if (argument == kRendersOption) {
            if (auto value = valueOf(i, "a folder for the screens")) commandLine.demoRenders_ = std::move(*value);
            continue;
        }
        if (argument == kAnswerOption) {
            // Unlike valueOf this accepts an empty title, which then uses up one alert like any
            // other answer.
            if (i + 1 < arguments.size()) {
                answers.push_back(arguments[++i]);
            } else {
                commandLine.problems_.push_back("--answer needs the title of a button after it");
            }
            continue;
        }
        if (argument == kHelpOption || argument == "-h") {
            commandLine.request_ = Request::help;
            continue;
        }
        if (argument == kVersionOption) {
            // Help wins over version in either order: here version gives way to an earlier help,
            // and above help overwrites an earlier version.
            if (commandLine.request_ != Request::help) commandLine.request_ = Request::version;
            continue;
        }
        // Has to follow the known options, since it claims whatever else begins with a dash, a
        // lone "-" included.
        if (argument.starts_with('-')) {
            commandLine.problems_.push_back("unknown option " + curly(argument));
            continue;
        }
        // Parsing as a URL is not enough, a scheme is needed too: a bare word such as "notes" ends
        // up among the problems.
        auto url = URL::string(argument);
        if (url && url->scheme()) {
            commandLine.links_.push_back(std::move(*url));
        } else {
            commandLine.problems_.push_back(curly(argument) + " is neither a link nor an option");
        }
    }
    if (demo) {
        if (!commandLine.links_.empty()) commandLine.problems_.push_back("the demo opens no links");
        if (!answers.empty()) commandLine.problems_.push_back("the demo takes no --answer");
        // Help or version asked for beside --demo stays the request; the demo replaces just the
        // default.
        if (commandLine.request_ == Request::openLinks) commandLine.request_ = Request::demo;
    } else if (commandLine.demoText_ || commandLine.demoRenders_) {
        commandLine.problems_.push_back("--type and --renders belong to the demo (--demo or --model)");
    }
    // Made even when no --answer was given, so answers() is never null after parse; an empty queue
    // sends alerts to their cancel button.
    commandLine.answers_ = std::make_shared<CommandLineAnswers>(std::move(answers));
    return commandLine;
}

std::string CommandLine::runningLine() {
    std::string line = "Quillet is running; press Ctrl-C (or send SIGTERM) to quit.";
    const auto launches = MainAppPreferences::sharedInstance().storedInt(PreferenceKeys::numberOfLaunches);
    // Both conditions are needed: on a first launch with launch at login off, or on a later launch
    // with it on, the plain line is returned.
    if (launches == 1 && AutostartHelper::shared().shouldLaunchAtLogin()) {
        line += " This first launch switched launch at login on: an XDG autostart entry now starts this binary.";
    }
    return line + "\n";
}

// Help and version return before the home folder is checked, so they work even when QUILLET_HOME
// is unusable. For links and the demo a bad home gives status 2, and nullopt means that the caller
// goes on to start the application.
std::optional<int> CommandLine::runWithoutApplication(std::ostream& out, std::ostream& err) const {
    switch (request_) {
        case Request::help:
            out << helpText();
            return kSuccess;
        case Request::version:
            out << versionText();
            return kSuccess;
        case Request::openLinks:
        case Request::demo:
            break;
    }
    if (auto problem = quilletHomeProblem()) {
        err << "quillet: " << *problem << "; nothing was opened\n";
        return kUsageError;
    }
    return std::nullopt;
}

std::vector<CommandLineURLOutcome> CommandLine::openLinks() const {
    if (links_.empty()) return {};
    std::vector<CommandLineURLOutcome> outcomes;
    // The lambda captures locals by reference, which holds because sync does not return until it
    // has run.
    mainQueue().sync([&] {
        bool terminated = false;
        NSApplication& application = NSApplication::shared();
        // While links open, a request to terminate just sets a flag. The link that caused it can
        // then finish and be reported, and the real handler runs after the loop.
        auto previousHandler = application.setTerminationHandler([&] { terminated = true; });
        // Throws away alerts recorded earlier, so that they are not counted under the first link.
        answers_->takeShown();
        for (const URL& url : links_) {
            // Tested before each link, so the one that ended the application still has its
            // outcome. If the second of three links does so, two outcomes come back.
            if (terminated) break;
            CommandLineURLOutcome outcome;
            outcome.url = url.absoluteString();
            outcome.taken = URLCommand::handle(url);
            if (!outcome.taken) outcome.notTakenReason = notTakenReason(url);
            outcome.alerts = answers_->takeShown();
            outcomes.push_back(std::move(outcome));
        }
        // A copy is kept because the handler itself is moved back into the application. It is
        // called last, when the outcomes are complete and the temporary handler is gone.
        auto restored = previousHandler;
        application.setTerminationHandler(std::move(previousHandler));
        // The application ends as the command asked, once the links are done with.
        if (terminated && restored) restored();
    });
    return outcomes;
}

// A usage error outranks a link that was not taken: with both, the status is 2. A bad argument
// does not keep the good links from being opened first.
int CommandLine::openLinksAndReport(std::ostream& out, std::ostream& err) const {
    bool usageError = !problems_.empty();
    bool notTaken = false;
    for (const std::string& problem : problems_) err << "quillet: " << problem << '\n';

    const std::vector<CommandLineURLOutcome> outcomes = openLinks();
    for (const CommandLineURLOutcome& outcome : outcomes) {
        out << describe(outcome);
        notTaken = notTaken || !outcome.taken;
        for (const AnsweredAlert& alert : outcome.alerts) {
            // Running out of answers is no error; only an answer that was given and matched no
            // button makes the status 2.
            if (!alert.answerNamesNoButton()) continue;
            usageError = true;
            err << "quillet: --answer " << curly(*alert.answer) << " names no button of the alert "
                << curly(alert.messageText) << " (buttons: " << buttonList(alert.buttons) << ")\n";
        }
    }
    // Outcomes match the first links one to one, so their count is the index of the first unopened
    // link. With three links and two outcomes the loop starts at 2 and reports the third.
    for (std::size_t i = outcomes.size(); i < links_.size(); ++i) {
        notTaken = true;
        out << links_[i].absoluteString() << "\n  not opened: an earlier link ended the application\n";
    }
    // A leftover answer is mentioned on the error stream but leaves the exit status as it was.
    for (const std::string& answer : answers_->unusedAnswers()) {
        err << "quillet: --answer " << curly(answer) << " was not used: no alert was left to take it\n";
    }
    if (links_.empty() && problems_.empty()) {
        out << "Nothing to open: give quillet links on the command line (quillet --help shows how).\n";
    }
    if (usageError) {
        err << "quillet: see quillet --help\n";
        return kUsageError;
    }
    return notTaken ? kLinkNotTaken : kSuccess;
}

std::string CommandLine::describe(const CommandLineURLOutcome& outcome) {
    std::ostringstream text;
    text << outcome.url << '\n';
    for (const AnsweredAlert& alert : outcome.alerts) {
        text << "  alert: " << alert.messageText << '\n';
        std::istringstream lines(alert.informativeText);
        for (std::string line; std::getline(lines, line);) {
            // Blank lines are kept without the indent, so paragraphs stay apart and no trailing
            // spaces are printed.
            if (line.empty()) {
                text << '\n';
            } else {
                text << "    " << line << '\n';
            }
        }
        text << "    buttons: " << buttonList(alert.buttons) << '\n';
        // Three cases: an answer that matched, one that matched nothing, and none left. The button
        // printed is the one chosen, in the alert's own spelling, so --answer ok can show as
        // "answered: OK".
        if (alert.answered) {
            text << "    answered: " << alert.chosenButton << '\n';
        } else if (alert.answer) {
            text << "    answer " << curly(*alert.answer) << " names no button: took " << alert.chosenButton << '\n';
        } else {
            text << "    no answer left: took " << alert.chosenButton << '\n';
        }
    }
    if (outcome.taken) {
        text << "  taken\n";
    } else {
        text << "  not taken: " << outcome.notTakenReason << '\n';
    }
    return text.str();
}

// Meant for a link that was already refused: it explains the refusal and does not test whether a
// command would take the link. The scheme is judged first, then the command name.
std::string CommandLine::notTakenReason(const URL& url) {
    const std::string webHost = URLCommand::webHost();
    if (url.scheme() != URLCommand::kScheme) {
        // A link on the web host is recognised, so its path is the reason given. With an empty web
        // host this branch is skipped and the text below names the quillet scheme alone.
        if (!webHost.empty() && url.scheme() == "https" && url.host() == webHost) {
            return "no command has this path on " + webHost;
        }
        std::string reason = "Quillet takes only links that begin with quillet://";
        if (!webHost.empty()) reason += " or https://" + webHost + "/";
        return reason;
    }
    const std::string name = url.host().value_or("");
    if (name.empty()) return "the link names no command: quillet://COMMAND/...";
    // This command and the next exist, so the reason says what was lacking instead of calling the
    // name unknown.
    if (name == ShowPreferencePaneURLCommand::kHost) return "there is no settings window to show the pane in";
    if (name == PerformPreferenceActionURLCommand::kHost) {
        return "the only preference action is " + curly(PerformPreferenceActionURLCommand::kRestoreSyncFromCloud);
    }
    return "no command is called " + curly(name) + " (commands: " + std::string(kCommandNames) + ")";
}

// Printed word for word from a raw string. It repeats option names, exit statuses and the demo's
// default text by hand, so a change to any of those has to be made here too.
std::string CommandLine::helpText() {
    return R"(Usage: quillet [--answer BUTTON]... [LINK]...
       quillet --demo [--model FILE.gguf] [--type TEXT] [--renders DIR]

Without arguments it runs as the application until it is quit (Ctrl-C or SIGTERM quits in
order). With links it opens each in order, as the system hands a link to Quillet, and
prints what it asked and what came of it. Every alert, information alerts too, takes the next --answer in
order; an alert with no answer left takes its Cancel button (or its only button), so
nothing is confirmed unasked.

With --demo (or --model) it runs a scripted session on the simulated desktop instead and
prints each step: a Notes text area gets the focus, the text is typed key by key and the
suggestion appears beside the caret, Tab inserts its next word and the key left of 1 the
rest, a password field gets no suggestion, and the typing-history record is read back.

Options:
  --answer BUTTON  the next alert chooses the button titled BUTTON (letter case ignored)
  --demo           run the demo session, on the build's phrase model unless --model
  --model FILE     run the demo on this GGUF model, read where it lies (nothing is copied
                   or downloaded); a file that is not a model stops before anything is written
  --type TEXT      what the demo types instead of "Hello wor"
  --renders DIR    where the demo writes its screens as PNG files (NN-name.png)
  --help           show this text
  --version        show the version and the libraries the program is linked with

Links:
  quillet://setOverride/TARGET/SETTING/VALUE
                   change a setting of an override entry; TARGET is default:,
                   app:BUNDLE-IDENTIFIER or domain:PATTERN
  quillet://setPreference/main/KEY/TYPE/VALUE
                   change a preference (TYPE: bool, int, double, string, date, ...)
  quillet://showPreferencePane/PANE, quillet://performPreferenceAction/ACTION,
  quillet://contactSupport, quillet://startDiagnostics

Environment:
  QUILLET_HOME        an absolute path: every file the program writes goes under it
                      (data, config, cache, state) instead of the folders under $HOME
  QUILLET_LOG_STDERR  1: log lines go to standard error instead of the system log;
                      without a log socket (/dev/log) error lines go there anyway

The demo works under QUILLET_HOME when it is set; without it, in a temporary folder that it
removes at the end, so that it never writes into your real data.

Exit status: 0 when every link was taken (or every demo step happened), 1 when a link was
not taken (or a demo step did not happen), 2 when an argument, the model file or
QUILLET_HOME was not understood.
)";
}

std::string CommandLine::versionText() {
    std::string text = "Quillet " QUILLET_VERSION "\n";
    for (const auto& [name, version] : linkedLibraryVersions()) {
        std::string line = "  " + name;
        // Pads the name so that versions start in column 21, with at least one space for long
        // names. "  zlib" is 6 characters and grows to 21; a line already 21 long grows to 22.
        line.resize(std::max<std::size_t>(line.size() + 1, 21), ' ');
        text += line + version + '\n';
    }
    return text;
}

}  // namespace quillet
