/*
 * Checks the command line from its arguments to its exit status: what parsing makes of them, which
 * alert takes which answer, how an outcome is worded, and what lands on standard output or
 * standard error. The link tests parse arguments, install the parsed answers as the process-wide
 * modal presenter, open the links and put the earlier presenter back. The parse and wording tests
 * need no fixture and compare tables of cases or whole strings. The last test covers the requests
 * that finish before an application exists and the check of QUILLET_HOME, an environment variable
 * it changes and has to restore.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "build_config.h"
#include "preferences/urlcommands/url_command_test_support.h"

namespace quillet {
namespace {

// Runs links against the surroundings the base fixture sets up: the store, launcher, support and
// terminations read by the tests below are inherited from it. What this class adds is an override
// handler and two ways of opening links, one returning the outcomes and one returning the printed
// text with the exit status.
class CommandLineTest : public testing::URLCommandTest {
protected:
    void SetUp() override {
        // The base set-up goes first, so the handler installed after it is the one left in place
        // for the test.
        URLCommandTest::SetUp();
        URLCommand::installSetOverrideHandler([this](std::string_view text) {
            overrideOffers.emplace_back(text);
            // The handler reports whether it took the link: true for a setOverride link, false for
            // other text, which it has still recorded.
            return text.starts_with("quillet://setOverride");
        });
    }

    // The links of the arguments opened with the command line's answers as the presenter,
    // as the Application installs them.
    std::vector<CommandLineURLOutcome> openURLsFromCommandLine(int argc, char** argv) {
        const CommandLine commandLine = CommandLine::parse(argc, argv);
        // install hands back the presenter it replaces. Putting that one back after the links are
        // opened keeps this command line's leftover answers away from alerts shown later in the
        // process.
        auto previous = ModalPresenter::install(commandLine.answers());
        auto opened = commandLine.openLinks();
        ModalPresenter::install(previous);
        return opened;
    }

    struct Report {
        int status;
        std::string out;
        std::string err;
    };
    // Does the same through openLinksAndReport. Two separate streams let a test tell what went to
    // standard output from what went to standard error. The arguments carry no program name here,
    // unlike the argv form above.
    Report report(const std::vector<std::string>& arguments) {
        const CommandLine commandLine = CommandLine::parse(arguments);
        auto previous = ModalPresenter::install(commandLine.answers());
        std::ostringstream out;
        std::ostringstream err;
        const int status = commandLine.openLinksAndReport(out, err);
        ModalPresenter::install(previous);
        return {status, out.str(), err.str()};
    }

    std::vector<std::string> overrideOffers;
};

TEST_F(CommandLineTest, CommandLineURLsAreOpenedInOrderEachAfterTheLastOnesAlerts) {
    // The argv form starts with the program's name. The misspelt option and the plain words at the
    // end are there to show that they neither stop the links around them nor swallow one as a
    // value.
    std::vector<std::string> arguments = {"quillet",  "--answer",
                                          "Apply",    "quillet://setPreference/main/a/int/1",
                                          "--modle",  "quillet://setPreference/main/b/int/2",
                                          "not a url"};
    // These pointers lead into the strings of `arguments`, which must stay unchanged until the
    // links have been opened.
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    const auto opened = openURLsFromCommandLine(static_cast<int>(argv.size()), argv.data());

    // Two outcomes for four candidates: “--modle” and “not a url” are parse problems and yield no
    // outcome.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].url, "quillet://setPreference/main/a/int/1");
    EXPECT_TRUE(opened[0].taken);
    ASSERT_EQ(opened[0].alerts.size(), 2u);  // asked and applied, then the result
    EXPECT_TRUE(opened[0].alerts[0].answered);
    // The one answer went to the first URL's question; the second is asked and cancelled.
    ASSERT_EQ(opened[1].alerts.size(), 1u);
    EXPECT_FALSE(opened[1].alerts[0].answered);
    EXPECT_EQ(store().storedInt("a"), 1);
    // An absent value, not a zero, shows that the cancelled question wrote nothing.
    EXPECT_EQ(store().storedInt("b"), std::nullopt);
}

// “Apply” answers the question about the preference and “Restart Quillet” answers the alert with
// the result. The restart launches once and ends the application, so the second link yields no
// outcome and support receives no request.
TEST_F(CommandLineTest, CommandLineStopsOnceACommandTerminatedTheApplication) {
    std::vector<std::string> arguments = {"quillet",
                                          "--answer",
                                          "Apply",
                                          "--answer",
                                          "Restart Quillet",
                                          "quillet://setPreference/main/a/int/1",
                                          "quillet://contactSupport"};
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    const auto opened = openURLsFromCommandLine(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(launcher.launched().size(), 1u);
    EXPECT_EQ(support->requests, 0);
}

TEST(CommandLineParseTest, ArgumentsAndWhatBecomesOfThem) {
    // One row: the arguments, then the request, links and problems expected of them. Problems do
    // not empty the list of links; “relative/path” is reported while the link after it is kept.
    struct Case {
        std::vector<std::string> arguments;
        CommandLine::Request request;
        std::vector<std::string> links;
        std::vector<std::string> problems;
    };
    using R = CommandLine::Request;
    // The rows also settle precedence. --help wins over --version in either order and over --demo.
    // A word that serves as an option's value loses its own meaning: in “--demo --type --help” the
    // last word is the text to type, so the request stays demo. --type without --demo or --model
    // leaves the request at openLinks and adds a problem.
    const std::vector<Case> cases = {
        {{}, R::openLinks, {}, {}},
        {{"--help"}, R::help, {}, {}},
        {{"-h"}, R::help, {}, {}},
        {{"--version"}, R::version, {}, {}},
        {{"--version", "--help"}, R::help, {}, {}},
        {{"--help", "--version"}, R::help, {}, {}},
        {{"quillet://contactSupport", "mailto:someone@example.com"},
         R::openLinks,
         {"quillet://contactSupport", "mailto:someone@example.com"},
         {}},
        {{"hello"}, R::openLinks, {}, {"\u201chello\u201d is neither a link nor an option"}},
        {{"relative/path", "quillet://contactSupport"},
         R::openLinks,
         {"quillet://contactSupport"},
         {"\u201crelative/path\u201d is neither a link nor an option"}},
        {{"--modle", "x.gguf"},
         R::openLinks,
         {},
         {"unknown option \u201c--modle\u201d", "\u201cx.gguf\u201d is neither a link nor an option"}},
        // The demo: --model alone asks for it; its values are taken as they are.
        {{"--demo"}, R::demo, {}, {}},
        {{"--model", "x.gguf"}, R::demo, {}, {}},
        {{"--demo", "--type", "--help", "--renders", "out"}, R::demo, {}, {}},
        {{"--help", "--demo"}, R::help, {}, {}},
        {{"--demo", "--type"}, R::demo, {}, {"--type needs the text to type after it"}},
        {{"--demo", "--type", ""}, R::demo, {}, {"--type needs the text to type after it"}},
        {{"--model"}, R::demo, {}, {"--model needs a GGUF model file after it"}},
        {{"--type", "Dear"}, R::openLinks, {}, {"--type and --renders belong to the demo (--demo or --model)"}},
        {{"--demo", "quillet://contactSupport", "--answer", "OK"},
         R::demo,
         {"quillet://contactSupport"},
         {"the demo opens no links", "the demo takes no --answer"}},
        // A value after --answer is taken as it is, even one that looks like an option.
        {{"--answer", "--help"}, R::openLinks, {}, {}},
        {{"quillet://contactSupport", "--answer"},
         R::openLinks,
         {"quillet://contactSupport"},
         {"--answer needs the title of a button after it"}},
    };
    for (const auto& c : cases) {
        // The rows share the same expectations, so the trace is what tells which arguments failed.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CommandLine commandLine = CommandLine::parse(c.arguments);
        EXPECT_EQ(commandLine.request(), c.request);
        std::vector<std::string> links;
        // Links are compared as text, which also shows that parsing left their spelling alone.
        for (const URL& url : commandLine.links()) links.push_back(url.absoluteString());
        EXPECT_EQ(links, c.links);
        EXPECT_EQ(commandLine.problems(), c.problems);
    }
    // The table shows only that “--help” after --answer raised no problem. This shows where it
    // went: into the queue of answers, still untaken because no alert was presented.
    EXPECT_EQ(CommandLine::parse({"--answer", "--help"}).answers()->unusedAnswers(),
              std::vector<std::string>{"--help"});
}

// The relaunch marker counts only first; nothing to open means running until quit.
TEST(CommandLineParseTest, TheRelaunchMarkerIsTakenOnlyFirstAndNoArgumentsRunUntilQuit) {
    // One row: the arguments, whether the marker was accepted, whether the program stays open
    // until it is quit, and the problems.
    struct Case {
        std::vector<std::string> arguments;
        bool relaunched;
        bool runsUntilQuit;
        std::vector<std::string> problems;
    };
    // The marker alone still runs until quit, as no arguments do; a link beside it ends that.
    // Arguments that could not be used count as given too: “hello” opens nothing, yet
    // runsUntilQuit is false. In the “--answer OK” row the marker follows an option and its value,
    // which is already too late for it.
    const std::vector<Case> cases = {
        {{}, false, true, {}},
        {{"--relaunched-after-crash"}, true, true, {}},
        {{"--relaunched-after-crash", "quillet://contactSupport"}, true, false, {}},
        {{"quillet://contactSupport", "--relaunched-after-crash"},
         false,
         false,
         {"--relaunched-after-crash is taken only as the first argument"}},
        {{"--answer", "OK", "--relaunched-after-crash"},
         false,
         false,
         {"--relaunched-after-crash is taken only as the first argument"}},
        {{"hello"}, false, false, {"\u201chello\u201d is neither a link nor an option"}},
        {{"--demo"}, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CommandLine commandLine = CommandLine::parse(c.arguments);
        EXPECT_EQ(commandLine.relaunchedAfterCrash(), c.relaunched);
        EXPECT_EQ(commandLine.runsUntilQuit(), c.runsUntilQuit);
        EXPECT_EQ(commandLine.problems(), c.problems);
    }
}

TEST(CommandLineParseTest, TheDemoOptionsKeepTheirValuesAndTheHelpNamesThem) {
    // The options come in an order other than the help's, and the text ends in a space that must
    // survive parsing.
    const CommandLine commandLine =
        CommandLine::parse({"--type", "Dear Ann, ", "--model", "/models/m.gguf", "--renders", "shots"});
    // --demo is not among the arguments; --model alone turned the request into a demo.
    EXPECT_EQ(commandLine.request(), CommandLine::Request::demo);
    EXPECT_EQ(commandLine.demoModel(), std::filesystem::path("/models/m.gguf"));
    EXPECT_EQ(commandLine.demoText(), "Dear Ann, ");
    EXPECT_EQ(commandLine.demoRenders(), std::filesystem::path("shots"));
    EXPECT_TRUE(commandLine.problems().empty());
    const CommandLine plain = CommandLine::parse({"--demo"});
    // Options not given stay without a value instead of getting a default here; runDemo relies on
    // that when it falls back to its DemoDefaults.
    EXPECT_FALSE(plain.demoModel());
    EXPECT_FALSE(plain.demoText());
    EXPECT_FALSE(plain.demoRenders());
    for (const char* option : {"--demo", "--model FILE", "--type TEXT", "--renders DIR", "QUILLET_HOME"}) {
        EXPECT_NE(CommandLine::helpText().find(option), std::string::npos) << option;
    }
}

TEST(CommandLineAnswersTest, EveryAlertTakesTheNextAnswerIgnoringCase) {
    // One alert: the buttons it offers, then the button chosen, whether an answer chose it, and
    // the answer it used up.
    struct Step {
        std::vector<std::string> buttons;
        std::string chosen;
        bool answered;
        std::optional<std::string> answer;
    };
    // Four answers for five alerts, so the last alert finds the queue empty. The choice is
    // reported with the button's own spelling: “RESTART quillet” yields “Restart Quillet”.
    CommandLineAnswers answers({"apply", "ok", "Aply", "RESTART quillet"});
    const std::vector<Step> steps = {
        {{"Apply", "Cancel"}, "Apply", true, "apply"},
        // An information alert takes an answer as well.
        {{"OK"}, "OK", true, "ok"},
        // Naming no button uses the answer up; the cancel button is taken.
        {{"Apply", "Cancel"}, "Cancel", false, "Aply"},
        {{"Restart Quillet", "Later"}, "Restart Quillet", true, "RESTART quillet"},
        // None left: the cancel button, else the last one.
        {{"Restart Quillet", "Later"}, "Later", false, std::nullopt},
    };
    for (const auto& step : steps) {
        ModalPresentation presentation;
        presentation.buttons = step.buttons;
        // present writes its result into the presentation and also keeps a record, so both are
        // checked: the presentation here, the records after the loop.
        answers.present(presentation);
        EXPECT_EQ(presentation.chosenButton, step.chosen);
        EXPECT_EQ(presentation.answered, step.answered);
    }
    const auto shown = answers.takeShown();
    ASSERT_EQ(shown.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].answer, steps[i].answer);
        EXPECT_EQ(shown[i].chosenButton, steps[i].chosen);
        // Only the third alert had an answer that matched no button. The fifth was not answered
        // either, but it took no answer, so answerNamesNoButton is false for it.
        EXPECT_EQ(shown[i].answerNamesNoButton(), i == 2);
    }
    // The first call handed the records over, so a second one straight after it has nothing to
    // return.
    EXPECT_TRUE(answers.takeShown().empty());

    // An exact title wins over one that differs only in case.
    EXPECT_EQ(CommandLineAnswers::buttonNamed({"later", "Later"}, "Later"), "Later");
    // Ignoring letter case is the only leniency: a trailing space makes a different title.
    EXPECT_EQ(CommandLineAnswers::buttonNamed({"Apply"}, "Apply "), std::nullopt);
}

TEST(CommandLineDescribeTest, EachAlertWithItsTextButtonsAndAnswer) {
    CommandLineURLOutcome outcome;
    outcome.url = "quillet://setOverride/app:x/k/v";
    // The three alerts are built by copying, each changing what differs from the one before.
    // `unanswered` therefore inherits answered = false from `misnamed`, and its button and answer
    // are set anew.
    AnsweredAlert asked;
    asked.messageText = "Change an override setting?";
    asked.informativeText = "Entry: app:x\n\nTrust it?";
    asked.buttons = {"Apply", "Cancel"};
    asked.chosenButton = "Apply";
    asked.answered = true;
    asked.answer = "apply";
    AnsweredAlert misnamed = asked;
    misnamed.informativeText = "";
    misnamed.chosenButton = "Cancel";
    misnamed.answered = false;
    misnamed.answer = "Aply";
    AnsweredAlert unanswered = misnamed;
    unanswered.messageText = "Override Updated";
    unanswered.buttons = {"OK"};
    unanswered.chosenButton = "OK";
    unanswered.answer.reset();
    outcome.alerts = {asked, misnamed, unanswered};
    outcome.taken = true;

    // The whole text is compared, indentation included: two spaces for the alert line, four for
    // what belongs to it. The blank line inside the informative text stays bare, and an alert
    // without informative text gets no line for it. The three closing lines show the three
    // wordings: answered, named no button, and no answer left.
    EXPECT_EQ(CommandLine::describe(outcome),
              "quillet://setOverride/app:x/k/v\n"
              "  alert: Change an override setting?\n"
              "    Entry: app:x\n"
              "\n"
              "    Trust it?\n"
              "    buttons: [Apply] [Cancel]\n"
              "    answered: Apply\n"
              "  alert: Change an override setting?\n"
              "    buttons: [Apply] [Cancel]\n"
              "    answer \u201cAply\u201d names no button: took Cancel\n"
              "  alert: Override Updated\n"
              "    buttons: [OK]\n"
              "    no answer left: took OK\n"
              "  taken\n");

    // The same outcome turned into a refusal: the reason shares the line with “not taken”, and
    // without alerts nothing stands between it and the URL.
    outcome.alerts.clear();
    outcome.taken = false;
    outcome.notTakenReason = "no command is called \u201cx\u201d";
    EXPECT_EQ(CommandLine::describe(outcome),
              "quillet://setOverride/app:x/k/v\n  not taken: no command is called \u201cx\u201d\n");
}

TEST_F(CommandLineTest, ReasonsForLinksNotTaken) {
    // The showPreferencePane row expects the reason given when there is no settings window, so the
    // application delegate is removed before the links are opened.
    NSApplication::shared().setDelegate(nullptr);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"quillet://bogus",
         "no command is called \u201cbogus\u201d (commands: contactSupport, performPreferenceAction, setOverride, "
         "setPreference, showPreferencePane, startDiagnostics)"},
        {"quillet:nothing", "the link names no command: quillet://COMMAND/..."},
        {"mailto:someone@example.com",
         "Quillet takes only links that begin with quillet:// or https://quillet.example/"},
        {"QUILLET://contactSupport", "Quillet takes only links that begin with quillet:// or https://quillet.example/"},
        {"https://quillet.example/nothing", "no command has this path on quillet.example"},
        {"quillet://showPreferencePane/labs", "there is no settings window to show the pane in"},
        {"quillet://performPreferenceAction/other", "the only preference action is \u201crestoreSyncFromCloud\u201d"},
    };
    for (const auto& [link, reason] : cases) {
        SCOPED_TRACE(link);
        const Report r = report({link});
        // A refused link is a result and not a usage problem: it is printed with its reason on
        // standard output, standard error stays empty, and the exit status alone signals it.
        EXPECT_EQ(r.status, CommandLine::kLinkNotTaken);
        EXPECT_EQ(r.out, link + "\n  not taken: " + reason + "\n");
        EXPECT_EQ(r.err, "");
    }
    URLCommand::setWebHostForTesting("");
    EXPECT_EQ(report({"mailto:someone@example.com"}).out,
              "mailto:someone@example.com\n  not taken: Quillet takes only links that begin with quillet://\n");
}

TEST_F(CommandLineTest, ExitStatusAndWhatGoesToStandardError) {
    {
        // The single answer goes to the question. The result alert that follows finds none left
        // and takes Later, which does not spoil the exit status.
        const Report r = report({"--answer", "apply", "quillet://setPreference/main/a/int/1"});
        EXPECT_EQ(r.status, CommandLine::kSuccess);
        EXPECT_NE(r.out.find("    answered: Apply\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("    buttons: [Restart Quillet] [Later]\n    no answer left: took Later\n  taken\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(store().storedInt("a"), 1);
    }
    {
        const Report r = report({"--answer", "Aply", "quillet://setPreference/main/b/int/2"});
        // An answer that matches no button is a mistake in the arguments, so it gives kUsageError
        // and a line on standard error naming the buttons on offer. The alert was cancelled, hence
        // no value for “b” below.
        EXPECT_EQ(r.status, CommandLine::kUsageError);
        EXPECT_NE(r.out.find("    answer \u201cAply\u201d names no button: took Cancel\n"), std::string::npos) << r.out;
        EXPECT_EQ(
            r.err,
            "quillet: --answer \u201cAply\u201d names no button of the alert \u201cSet the preference \u201cb\u201d "
            "to \u201c2\u201d?\u201d (buttons: [Apply] [Cancel])\nquillet: see quillet --help\n");
        EXPECT_EQ(store().storedInt("b"), std::nullopt);
    }
    {
        // Not understood arguments are reported first; the links are opened all the same.
        const Report r = report({"hello", "quillet://contactSupport", "quillet://bogus"});
        EXPECT_EQ(r.status, CommandLine::kUsageError);
        EXPECT_EQ(r.err, "quillet: \u201chello\u201d is neither a link nor an option\nquillet: see quillet --help\n");
        EXPECT_NE(r.out.find("quillet://contactSupport\n  taken\n"), std::string::npos) << r.out;
        EXPECT_EQ(support->requests, 1);
    }
    {
        const Report r = report({"quillet://contactSupport", "--answer", "Spare"});
        // A spare answer is worth a line on standard error but changes nothing about the result,
        // so the status stays kSuccess.
        EXPECT_EQ(r.status, CommandLine::kSuccess);
        EXPECT_EQ(r.err, "quillet: --answer \u201cSpare\u201d was not used: no alert was left to take it\n");
    }
    {
        // With no arguments there are no links to open; the hint goes to standard output and the
        // call succeeds.
        const Report r = report({});
        EXPECT_EQ(r.status, CommandLine::kSuccess);
        EXPECT_EQ(r.out, "Nothing to open: give quillet links on the command line (quillet --help shows how).\n");
    }
}

TEST_F(CommandLineTest, LinksAfterATerminationAreReportedAsNotOpened) {
    const Report r = report({"--answer", "Apply", "--answer", "Restart Quillet", "quillet://setPreference/main/a/int/1",
                             "quillet://contactSupport"});
    // The first link was taken; the status comes from the second, which was left unopened.
    // openLinks leaves such a link out of its outcomes, while the report names it.
    EXPECT_EQ(r.status, CommandLine::kLinkNotTaken);
    EXPECT_NE(r.out.find("    answered: Restart Quillet\n  taken\n"
                         "quillet://contactSupport\n  not opened: an earlier link ended the application\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(terminations, 1);  // the application's own handler heard of it
    EXPECT_EQ(support->requests, 0);
}

TEST(CommandLineWithoutApplicationTest, HelpVersionAndARefusedHome) {
    std::ostringstream out;
    std::ostringstream err;
    // runWithoutApplication returns an exit status when the request ends here, and no value when
    // an application has to be started for it. --help ends here even with a link beside it.
    EXPECT_EQ(CommandLine::parse({"--help", "quillet://contactSupport"}).runWithoutApplication(out, err), 0);
    EXPECT_TRUE(out.str().starts_with("Usage: quillet [--answer BUTTON]... [LINK]...\n")) << out.str();
    for (const char* word : {"--answer", "--version", "QUILLET_HOME", "QUILLET_LOG_STDERR", "Exit status"}) {
        EXPECT_NE(out.str().find(word), std::string::npos) << word;
    }
    out.str("");
    EXPECT_EQ(CommandLine::parse({"--version"}).runWithoutApplication(out, err), 0);
    // QUILLET_VERSION has to be a string literal, since it is joined with its neighbours at
    // compile time.
    EXPECT_TRUE(out.str().starts_with("Quillet " QUILLET_VERSION "\n  llama.cpp (ggml)   ")) << out.str();
    EXPECT_EQ(err.str(), "");

    // QUILLET_HOME must be set when this test starts, because a std::string cannot be made from a
    // null pointer. The value is needed again after each change below.
    const std::string saved = std::getenv("QUILLET_HOME");
    // The status expected for each home; no value means that the home is accepted and an
    // application may start. “~/home” is refused like the other relative paths: no shell has
    // expanded the tilde here.
    const std::vector<std::pair<std::string, std::optional<int>>> homes = {
        {"relative/home", CommandLine::kUsageError},
        {"./home", CommandLine::kUsageError},
        {"~/home", CommandLine::kUsageError},
        {"", std::nullopt},
        {saved, std::nullopt},
    };
    for (const auto& [home, status] : homes) {
        SCOPED_TRACE(home);
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        err.str("");
        // The result is stored first so that the saved home is back in place before anything is
        // checked.
        const auto result = CommandLine::parse({"quillet://contactSupport"}).runWithoutApplication(out, err);
        ::setenv("QUILLET_HOME", saved.c_str(), 1);
        EXPECT_EQ(result, status);
        // `status` is tested for holding a value, not for being non-zero: a row with a status
        // expects the message, a row without one expects silence.
        EXPECT_EQ(err.str(), status ? "quillet: QUILLET_HOME must be an absolute path; nothing was opened\n" : "");
    }
    // --help and --version need no home.
    ::setenv("QUILLET_HOME", "relative", 1);
    // The home is still “relative” during this call, which would refuse a link; --version returns
    // 0 all the same.
    EXPECT_EQ(CommandLine::parse({"--version"}).runWithoutApplication(out, err), 0);
    ::setenv("QUILLET_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace quillet
