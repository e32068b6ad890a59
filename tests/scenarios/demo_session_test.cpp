// The demo's scripted session with assertions in place of printing: the same steps on the
// manual runtime, the simulated desktop and the phrase model, so that the demo cannot rot.
#include "app/demo_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/command_line.h"
#include "app/model_file_check.h"
#include "completion/manager/completion_manager.h"
#include "foundation/text/unicode.h"
#include "generation/generation_manager.h"
#include "generation/generation_preference_keys.h"
#include "models/model_repository.h"
#include "onboarding/onboarding_preference_keys.h"
#include "platform/appkit/ns_application.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/property_list.h"
#include "platform/system/bundle.h"
#include "platform/system/user_defaults.h"
#include "preferences/preferences_holder.h"
#include "runtime/completion_manager_actor.h"
#include "settings/settings_window_manager.h"
#include "support/program_run.h"
#include "support/test_env.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

fs::path phraseModel() { return testing::buildFixturesDir() / "models" / "phrase-qwen2.gguf"; }

// Keeps what the session reports.
class RecordingReporter final : public DemoReporter {
public:
    void note(const std::string& line) override { notes.push_back(line); }
    void step(const DemoStep& step) override { steps.push_back(step); }
    void failed(int stepNumber, const std::string& message) override {
        failures.push_back(std::to_string(stepNumber) + ": " + message);
    }

    std::vector<std::string> notes;
    std::vector<DemoStep> steps;
    std::vector<std::string> failures;
};

bool isPNG(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char signature[8] = {};
    in.read(signature, sizeof signature);
    return in.gcount() == 8 && std::string(signature, 8) == "\x89PNG\r\n\x1a\n";
}

bool isEmptyFolder(const fs::path& folder) { return fs::is_directory(folder) && fs::is_empty(folder); }

class DemoSessionTest : public ::testing::Test {
protected:
    DemoSessionOptions options() const {
        DemoSessionOptions options;
        options.modelFile = phraseModel();
        options.rendersFolder = renders.path();
        return options;
    }

    testing::TempDir renders;
};

TEST_F(DemoSessionTest, EveryStepHappensFromTheFocusedFieldToTheHistoryRecord) {
    RecordingReporter reporter;
    ASSERT_EQ(DemoSession::run(options(), reporter), DemoSession::kSuccess)
        << (reporter.failures.empty() ? "" : reporter.failures.front());
    EXPECT_TRUE(reporter.failures.empty());
    ASSERT_EQ(reporter.steps.size(), 6u);
    for (std::size_t i = 0; i < reporter.steps.size(); ++i) EXPECT_EQ(reporter.steps[i].number, int(i) + 1);
    const DemoStep& focused = reporter.steps[0];
    const DemoStep& typed = reporter.steps[1];
    const DemoStep& nextWord = reporter.steps[2];
    const DemoStep& whole = reporter.steps[3];
    const DemoStep& password = reporter.steps[4];
    const DemoStep& history = reporter.steps[5];

    // The note has its title line; the suggestion is shown and the field holds only what was
    // typed after it.
    ASSERT_TRUE(focused.fieldText.ends_with("\n"));
    EXPECT_EQ(typed.fieldText, focused.fieldText + "Hello wor");
    ASSERT_TRUE(typed.suggestion);
    EXPECT_TRUE(typed.suggestion->starts_with("ld")) << *typed.suggestion;

    // Tab inserts a word of it, and the next cycle shows what is left of the same suggestion.
    ASSERT_TRUE(nextWord.suggestion);
    EXPECT_GT(nextWord.fieldText.size(), typed.fieldText.size());
    EXPECT_EQ(nextWord.fieldText + *nextWord.suggestion, typed.fieldText + *typed.suggestion);

    // The field ends as the typed text followed by exactly the suggestion displayed; the cycle
    // after the accept shows something new or nothing.
    EXPECT_EQ(whole.fieldText, typed.fieldText + *typed.suggestion);
    if (whole.suggestion) {
        EXPECT_NE(*whole.suggestion, *nextWord.suggestion);
    }

    EXPECT_FALSE(password.suggestion);
    EXPECT_EQ(password.fieldText, "open sesame") << "nothing inserted";
    EXPECT_TRUE(password.tabReachedField);

    ASSERT_EQ(history.historyRecords.size(), 1u);
    EXPECT_EQ(history.historyRecords[0].application, "com.example.Notes");
    EXPECT_EQ(history.historyRecords[0].length, unicode::graphemeCount(whole.fieldText));

    const std::vector<std::string> names = {"02-suggestion.png", "03-next-word.png", "04-whole.png", "05-password.png"};
    for (const std::string& name : names) EXPECT_TRUE(isPNG(renders.path() / name)) << name;
    for (const DemoStep& step : reporter.steps) {
        if (step.render) {
            EXPECT_TRUE(fs::exists(*step.render)) << step.render->string();
        }
    }
}

// The demo starts as a person who finished the onboarding: neither the first-run pages, nor
// What's New, nor the settings window stand between the launch and the field, on a fresh home
// and when the same home is used again.
TEST_F(DemoSessionTest, TheLaunchOpensNoWindowOfItsOwnOnAFreshAndOnAReusedHome) {
    testing::TempDir home;
    for (const char* run : {"fresh", "reused"}) {
        SCOPED_TRACE(run);
        RecordingReporter reporter;
        DemoSessionOptions session = options();
        session.home = home.path();
        int checked = 0;
        session.afterSession = [&](ManualRuntime&) {
            ++checked;
            const auto delegate = std::dynamic_pointer_cast<AppDelegate>(NSApplication::shared().delegate());
            ASSERT_TRUE(delegate);
            EXPECT_FALSE(delegate->onboardingController) << "no onboarding or What's New window";
            EXPECT_FALSE(delegate->isInInitialOnboarding);
            EXPECT_FALSE(SettingsWindowManager::shared().isShown());
            EXPECT_EQ(MainAppPreferences::sharedInstance().storedInt(OnboardingPreferenceKeys::onboardingVersion),
                      OnboardingPreferenceKeys::kCompletedVersion);
            EXPECT_TRUE(ModelRepository::storedSelectedModel());
        };
        ASSERT_EQ(DemoSession::run(session, reporter), DemoSession::kSuccess)
            << (reporter.failures.empty() ? "" : reporter.failures.front());
        EXPECT_EQ(checked, 1);
    }
}

// The settings file of the standard domain in a home, as the program run with that QUILLET_HOME
// reads it: where a person stores a setting of their own.
fs::path standardDefaultsFile(const fs::path& home) {
    const char* before = std::getenv("QUILLET_HOME");
    const std::string previous = before ? before : "";
    ::setenv("QUILLET_HOME", home.c_str(), 1);
    fs::path file = UserDefaults::fileForDomain(UserDefaults::standard().domainName());
    if (before) {
        ::setenv("QUILLET_HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("QUILLET_HOME");
    }
    return file;
}

// A thread count stored in the home's settings is the one the demo's model decodes with, as
// it is wherever the program runs.
TEST_F(DemoSessionTest, AThreadCountStoredInTheHomeIsTheOneTheModelDecodesWith) {
    testing::TempDir home;
    const fs::path file = standardDefaultsFile(home.path());
    fs::create_directories(file.parent_path());
    {
        PropertyList::Dictionary stored;
        stored.emplace(std::string(GenerationPreferenceKeys::llamaThreadCount), PropertyList(std::int64_t{2}));
        const Bytes bytes = PropertyListSerialization::data(PropertyList(std::move(stored)));
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    RecordingReporter reporter;
    DemoSessionOptions session = options();
    session.home = home.path();
    std::optional<std::int64_t> stored;
    std::optional<int> decodeThreads;
    session.afterSession = [&](ManualRuntime& runtime) {
        stored = MainAppPreferences::sharedInstance().storedInt(GenerationPreferenceKeys::llamaThreadCount);
        const std::shared_ptr<CompletionManager> manager = ModelRepository::shared().completionManager();
        if (!manager) return;
        CompletionManagerActor::shared().enqueue([&] {
            if (const std::shared_ptr<GenerationManager> generation = manager->generationManager())
                decodeThreads = llama_n_threads(generation->context);
        });
        runtime.runUntilIdle();
    };
    ASSERT_EQ(DemoSession::run(session, reporter), DemoSession::kSuccess)
        << (reporter.failures.empty() ? "" : reporter.failures.front());
    EXPECT_EQ(stored, 2);
    ASSERT_TRUE(decodeThreads);
    EXPECT_GE(*decodeThreads, 1);
    EXPECT_LE(*decodeThreads, 2);
}

TEST_F(DemoSessionTest, WithoutAHomeItWorksInATemporaryOneAndRemovesIt) {
    RecordingReporter reporter;
    DemoSessionOptions shortRun = options();
    // The sentence's last token ends the text: the session stops at step 2, which is enough.
    shortRun.typedText = "Hello world, this is a suggestion from the demo model.";
    EXPECT_EQ(DemoSession::run(shortRun, reporter), DemoSession::kStepFailed);
    ASSERT_FALSE(reporter.notes.empty());
    const std::string& first = reporter.notes.front();
    const std::string prefix = "Working in a temporary home, ";
    ASSERT_TRUE(first.starts_with(prefix)) << first;
    const fs::path home = first.substr(prefix.size(), first.find(", removed at the end") - prefix.size());
    EXPECT_FALSE(fs::exists(home)) << home;
    EXPECT_NE(reporter.notes.back().find("is removed"), std::string::npos);

    EXPECT_EQ(reporter.steps.size(), 1u) << "step 1 only";
    ASSERT_EQ(reporter.failures.size(), 1u);
    EXPECT_EQ(reporter.failures[0],
              "2: the model offered no suggestion for \u201cHello world, this is a suggestion from the demo "
              "model.\u201d");
}

TEST_F(DemoSessionTest, AGivenHomeIsUsedAndKept) {
    testing::TempDir home;
    RecordingReporter reporter;
    DemoSessionOptions kept = options();
    kept.home = home.path();
    kept.typedText = "Hello world, this is a suggestion from the demo model.";
    // An earlier demo's link to a model that has gone is replaced.
    fs::create_directories(home.path() / "demo-models");
    fs::create_symlink(home.path() / "gone.gguf", home.path() / "demo-models" / "phrase-qwen2.gguf");
    DemoSession::run(kept, reporter);
    ASSERT_FALSE(reporter.notes.empty());
    EXPECT_EQ(reporter.notes.front(), "Working in " + home.path().string());
    EXPECT_TRUE(fs::is_symlink(home.path() / "demo-models" / "phrase-qwen2.gguf")) << "linked, not copied";
    EXPECT_EQ(fs::read_symlink(home.path() / "demo-models" / "phrase-qwen2.gguf"), phraseModel());
    EXPECT_TRUE(fs::exists(home.path() / "data")) << "the session's files stay";
}

// The demo's screens show the menu bar as a person sees it: the status item with its icon. A
// bundle without its images (a build that did not copy them beside the program) fails the step
// whose screen lacks it, naming where the images were looked for; a demo that runs through
// leaves the words it accepted in its home's statistics.
TEST_F(DemoSessionTest, ItsScreensShowTheStatusItemsIconAndItsHomeKeepsTheCounts) {
    testing::TempDir home;
    RecordingReporter reporter;
    DemoSessionOptions kept = options();
    kept.home = home.path();
    ASSERT_EQ(DemoSession::run(kept, reporter), DemoSession::kSuccess)
        << (reporter.failures.empty() ? "" : reporter.failures.front());
    bool statistics = false;
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        statistics = statistics || entry.path().filename() == "completionStats.json";
    EXPECT_TRUE(statistics) << "the accepted words outlive the session";

    testing::TempDir bare;
    Bundle::setResourcePathForTesting(bare.path());
    RecordingReporter withoutImages;
    const int status = DemoSession::run(options(), withoutImages);
    Bundle::setResourcePathForTesting(std::nullopt);
    EXPECT_EQ(status, DemoSession::kStepFailed);
    ASSERT_EQ(withoutImages.failures.size(), 1u);
    EXPECT_TRUE(withoutImages.failures[0].starts_with("2: the menu bar shows the status item without its icon"))
        << withoutImages.failures[0];
    EXPECT_NE(withoutImages.failures[0].find(bare.path().string()), std::string::npos) << withoutImages.failures[0];
}

// A home the demo cannot put its link into stops it before the model loads, with the real cause.
TEST_F(DemoSessionTest, AHomeThatCannotTakeTheLinkNamesWhatIsInTheWay) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& home)> prepare;
        std::function<std::string(const fs::path& home)> failure;
    };
    const Case cases[] = {
        {"a file where the models folder goes",
         [](const fs::path& home) { std::ofstream(home / "demo-models") << "notes"; },
         [](const fs::path& home) {
             return "0: cannot make the models folder " + (home / "demo-models").string() + ": " +
                    (home / "demo-models").string() + " is a file, not a folder";
         }},
        {"a file where the link goes",
         [](const fs::path& home) {
             fs::create_directories(home / "demo-models");
             std::ofstream(home / "demo-models" / "phrase-qwen2.gguf") << "my own notes";
         },
         [](const fs::path& home) {
             return "0: " + (home / "demo-models" / "phrase-qwen2.gguf").string() +
                    " is in the way: the demo replaces only its own earlier link there";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir home;
        c.prepare(home.path());
        RecordingReporter reporter;
        DemoSessionOptions run = options();
        run.home = home.path();
        EXPECT_EQ(DemoSession::run(run, reporter), DemoSession::kStepFailed);
        EXPECT_TRUE(reporter.steps.empty());
        EXPECT_EQ(reporter.failures, std::vector<std::string>{c.failure(home.path())});
    }
}

// The cause a folder could not be made for: the path in its way, else the folder that refused.
TEST(DemoFolderProblemTest, TheMessageNamesThePathThatIsTheCause) {
    testing::TempDir folder;
    const fs::path file = folder.path() / "notes.txt";
    std::ofstream(file) << "notes";
    const auto denied = std::make_error_code(std::errc::permission_denied);
    const auto notFolder = std::make_error_code(std::errc::not_a_directory);
    EXPECT_EQ(folderProblem(folder.path() / "a" / "b", denied),
              folder.path().string() + " cannot be written (Permission denied)");
    EXPECT_EQ(folderProblem(file, notFolder), file.string() + " is a file, not a folder");
    EXPECT_EQ(folderProblem(file / "home" / "data", notFolder), file.string() + " is a file, not a folder");
}

// A file that is no model is refused with its reason, before any folder is made.
TEST(DemoModelFileTest, AFileThatIsNoModelIsRefusedBeforeAnythingIsWritten) {
    testing::TempDir files;
    const fs::path text = files.path() / "notes.gguf";
    std::ofstream(text) << "these are notes, not weights";
    const fs::path truncated = files.path() / "truncated.gguf";
    {
        std::ifstream in(phraseModel(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    const fs::path empty = files.path() / "empty.gguf";
    std::ofstream{empty};
    const fs::path models = testing::buildFixturesDir() / "models";
    const fs::path loop = files.path() / "loop.gguf";
    fs::create_symlink(files.path() / "back.gguf", loop);
    fs::create_symlink(loop, files.path() / "back.gguf");
    struct Case {
        fs::path file;
        std::string problem;
    };
    const Case cases[] = {
        {files.path() / "missing.gguf", (files.path() / "missing.gguf").string() + ": no such file"},
        // A loop of links is no missing file.
        {loop, loop.string() + " cannot be read: "},
        {files.path(), files.path().string() + " is a folder, not a model file"},
        {text, text.string() + " is not a model file: it does not begin with the GGUF signature"},
        {empty, empty.string() + " is not a model file: it does not begin with the GGUF signature"},
        {truncated, truncated.string() + " is not a model file: "},
        {models / "no-architecture.gguf", (models / "no-architecture.gguf").string() + " is not a model file: "},
        {models / "unknown-architecture.gguf",
         (models / "unknown-architecture.gguf").string() + " is not a model file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const auto problem = modelFileProblem(c.file);
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->starts_with(c.problem)) << *problem;
        if (c.problem.ends_with(": ")) {
            EXPECT_GT(problem->size(), c.problem.size()) << "the library's reason follows";
        }
    }
    EXPECT_FALSE(modelFileProblem(phraseModel()));

    // Through the command line: a usage error, the reason on standard error, and the home
    // and the renders folder stay as they were.
    testing::TempDir home;
    const fs::path rendersFolder = home.path() / "renders";
    const char* previous = std::getenv("QUILLET_HOME");
    const std::string previousHome = previous ? previous : "";
    ::setenv("QUILLET_HOME", home.path().c_str(), 1);
    const CommandLine commandLine =
        CommandLine::parse({"--model", truncated.string(), "--renders", rendersFolder.string()});
    std::ostringstream out;
    std::ostringstream err;
    const int status = commandLine.runDemo(out, err, {phraseModel(), rendersFolder});
    if (previous) {
        ::setenv("QUILLET_HOME", previousHome.c_str(), 1);
    } else {
        ::unsetenv("QUILLET_HOME");
    }
    EXPECT_EQ(status, CommandLine::kUsageError);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(err.str().starts_with("quillet: " + truncated.string() + " is not a model file: ")) << err.str();
    EXPECT_TRUE(isEmptyFolder(home.path()));
}

using testing::ProgramRun;

// The program with these arguments, in `folder`, with a home of its own there and no Quillet or
// XDG variables, as a person's terminal runs it.
ProgramRun runProgram(const std::string& arguments, const fs::path& folder) {
    return testing::runWithCleanEnvironment("TMPDIR='" + folder.string() + "' '" + QUILLET_PROGRAM + "' " + arguments,
                                            folder);
}

// Every entry under the folder but the run's own output files.
std::vector<std::string> entriesBesideOutput(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (name != "stdout.txt" && name != "stderr.txt" && name != "home") entries.push_back(name);
    }
    return entries;
}

TEST(DemoSessionProgramTest, TheProgramPrintsTheNumberedStepsAndRemovesItsTemporaryHome) {
    testing::TempDir folder;
    const ProgramRun run = runProgram("--demo --renders renders", folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::size_t at = 0;
    for (const char* step : {"\n1. ", "\n2. ", "\n3. ", "\n4. ", "\n5. ", "\n6. "}) {
        at = run.out.find(step, at);
        ASSERT_NE(at, std::string::npos) << step << " in\n" << run.out;
    }
    EXPECT_NE(run.out.find("Record: application com.example.Notes"), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.starts_with("Working in a temporary home, ")) << run.out;
    EXPECT_NE(run.out.find("is removed."), std::string::npos) << run.out;
    // Only the renders are left behind: the temporary home went, the person's home is untouched.
    // (Qt's drawing keeps its runtime folder in the temporary folder, runtime-USER, when no
    // XDG_RUNTIME_DIR is set; that one is not the program's.)
    std::vector<std::string> left = entriesBesideOutput(folder.path());
    EXPECT_TRUE(isPNG(folder.path() / "renders" / "02-suggestion.png"));
    std::erase_if(left,
                  [](const std::string& name) { return name.starts_with("renders") || name.starts_with("runtime-"); });
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

TEST(DemoSessionProgramTest, ABadModelFileExitsWithItsReasonAndWritesNothing) {
    testing::TempDir folder;
    std::ofstream(folder.path() / "weights.gguf") << "GGUF and then nothing a model holds";
    const ProgramRun run = runProgram("--model weights.gguf --renders renders", folder.path());
    EXPECT_EQ(run.status, CommandLine::kUsageError);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("quillet: weights.gguf is not a model file: ")) << run.err;
    EXPECT_EQ(entriesBesideOutput(folder.path()), std::vector<std::string>{"weights.gguf"});
}

// A QUILLET_HOME that cannot be a folder is named with what is in its way.
TEST(DemoSessionProgramTest, AHomeThatCannotBeMadeNamesWhatIsInItsWay) {
    testing::TempDir folder;
    const fs::path file = folder.path() / "home.txt";
    std::ofstream(file) << "notes";
    for (const fs::path& home : {file, file / "run"}) {
        SCOPED_TRACE(home.string());
        const ProgramRun run = testing::runWithCleanEnvironment(
            "QUILLET_HOME='" + home.string() + "' '" + QUILLET_PROGRAM + "' --demo", folder.path());
        EXPECT_EQ(run.status, CommandLine::kUsageError);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "quillet: QUILLET_HOME " + home.string() + " cannot be made: " + file.string() +
                               " is a file, not a folder\n");
    }
}

}  // namespace
}  // namespace quillet
