// The earlier inputs' language recheck as tables: when a start arms it, how the decode jobs'
// offers move or end it, when a reselection rebuilds the context, and the field text sample.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accessibility/eligibility/activation_task.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/field_session_test_support.h"
#include "generation/generation_manager.h"
#include "generation/generation_settings.h"
#include "platform/accessibility/ax_names.h"
#include "prompt/caret_dependent_reuse_policy.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// Texts in which the recogniser finds no language, of any length.
std::string digits(std::size_t count) {
    std::string text;
    while (text.size() < count) text += text.size() % 5 == 4 ? ' ' : static_cast<char>('1' + text.size() % 9);
    return text;
}

const char* const kGerman = "Wir treffen uns morgen früh am Bahnhof und fahren dann gemeinsam";
const char* const kEnglish = "We will meet tomorrow morning at the station and travel together";

CursorAttributes caretAfter(const std::string& text) {
    CursorAttributes snapshot;
    snapshot.textUpToCursorSanitized = text;
    return snapshot;
}

class LanguageRecheckTest : public testing::FieldSessionTest {
protected:
    LanguageRecheckTest() {
        CompletionManager::previousInputLanguageRecheckSetting().setValue(true);
        UserInputRecord::previousInputLookup().setValue(PILP::allSlots);
        ActivationTask::setDatabaseForTesting(database);
    }
    ~LanguageRecheckTest() override {
        CompletionManager::previousInputLanguageRecheckSetting().reset();
        UserInputRecord::previousInputLookup().reset();
        GenerationSettings::chunkRegroupingEnabled().reset();
        cursorTextReuseSetting().reset();
        ActivationTask::setDatabaseForTesting(nullptr);
    }

    void seed(const std::vector<std::string>& texts, const std::string& language) {
        testing::seedEarlierInputs(*database, texts, language, seeded_);
    }
    void recheck(const std::string& text) {
        onActor([&] {
            const std::optional<PromptCoordinator::Context> held = manager->context.value();
            ASSERT_TRUE(held);
            manager->recheckPreviousInputLanguage(caretAfter(text), *held);
        });
    }
    std::uint64_t freshnessEpoch() {
        std::uint64_t epoch = 0;
        onActor([&] { epoch = manager->generationManager()->fieldSessionEpoch(); });
        return epoch;
    }

    const std::shared_ptr<DatabaseManager> database = std::make_shared<DatabaseManager>();
    int seeded_ = 0;
};

TEST_F(LanguageRecheckTest, TheStartArmsOnlyWithAllFourSwitchesAndNoLanguageYet) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    struct Case {
        const char* name;
        std::function<void()> set;
        std::string typed;
        bool armed;
    };
    const Case cases[] = {
        {"all four", [] {}, "Hallo Welt", true},
        {"the recheck off", [] { CompletionManager::previousInputLanguageRecheckSetting().setValue(false); },
         "Hallo Welt", false},
        {"no chunk map", [] { GenerationSettings::chunkRegroupingEnabled().setValue(false); }, "Hallo Welt", false},
        {"the caret text always reused", [] { cursorTextReuseSetting().setValue(UTRP::always); }, "Hallo Welt", false},
        {"no language policy", [] { UserInputRecord::previousInputLookup().setValue(PILP::off); }, "Hallo Welt", false},
        {"a language already", [] {}, kEnglish, false},
    };
    for (const Case& c : cases) {
        c.set();
        start(field, {.activationLanguages = {"de", "en"},
                      .pasteboardText = "Gleis 4",
                      .cursorAttributes = caretAfter(c.typed)});
        ASSERT_EQ(sessionOf(*manager).previousInputLanguageRecheck.has_value(), c.armed) << c.name;
        if (c.armed) {
            EXPECT_EQ(sessionOf(*manager).previousInputLanguageRecheck->nextAttemptLength, 30) << c.name;
            EXPECT_EQ(sessionOf(*manager).previousInputLanguageRecheck->pasteboardText, "Gleis 4") << c.name;
            EXPECT_EQ(sessionOf(*manager).previousInputLanguageRecheck->activationLanguagesBeingWritten,
                      (std::set<std::string>{"de", "en"}))
                << c.name;
        }
        CompletionManager::previousInputLanguageRecheckSetting().setValue(true);
        GenerationSettings::chunkRegroupingEnabled().reset();
        cursorTextReuseSetting().reset();
        UserInputRecord::previousInputLookup().setValue(PILP::allSlots);
    }
    stop(true);
    EXPECT_FALSE(sessionOf(*manager).previousInputLanguageRecheck) << "the stop clears it";
}

TEST_F(LanguageRecheckTest, EachOfferWaitsForMoreTextAndGivesUpAt512Characters) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    start(field, {.activationLanguages = {"de", "en"}, .cursorAttributes = caretAfter("")});
    ASSERT_TRUE(sessionOf(*manager).previousInputLanguageRecheck);
    struct Step {
        std::size_t characters;
        std::optional<std::int64_t> nextAttempt;  // none: given up
    };
    const std::vector<std::vector<Step>> runs = {
        {{12, 30}, {29, 30}, {30, 60}, {59, 60}, {61, 91}},
        {{511, 541}, {540, 541}, {541, std::nullopt}},
        {{600, std::nullopt}},
    };
    for (const auto& run : runs) {
        sessionOf(*manager).previousInputLanguageRecheck->nextAttemptLength = 30;
        for (const Step& step : run) {
            recheck(digits(step.characters));
            const auto& held = sessionOf(*manager).previousInputLanguageRecheck;
            ASSERT_EQ(held.has_value(), step.nextAttempt.has_value()) << step.characters;
            if (held) {
                EXPECT_EQ(held->nextAttemptLength, *step.nextAttempt) << step.characters;
            }
        }
        sessionOf(*manager).previousInputLanguageRecheck =
            PILR{std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"de", "en"}, 30};
    }
}

TEST_F(LanguageRecheckTest, ALanguageEndsTheRecheckAndReselectsOnlyForAnotherActivationLanguage) {
    ASSERT_TRUE(manager);
    seed({"Thanks for the quick reply, see you on Monday then", "The invoice is attached to this message for you",
          "Could you send me the slides from the meeting please", "I will be travelling next week and back by Friday"},
         "en");
    seed({"Vielen Dank für die schnelle Antwort, bis Montag dann", "Die Rechnung hängt an dieser Nachricht für dich an",
          "Kannst du mir bitte die Folien vom Treffen schicken"},
         "de");
    sim::SimElement& field = editorField();
    struct Case {
        const char* name;
        std::set<std::string> languages;
        bool rebuilt;
    };
    const Case cases[] = {
        {"German the only activation language", {"de"}, false},
        {"no activation languages", {}, false},
        {"English and German", {"de", "en"}, true},
    };
    for (const Case& c : cases) {
        runtime.advance(1s);  // a session of its own date
        start(field, {.previousUserInputs = {"Thanks for the quick reply, see you on Monday then"},
                      .activationLanguages = c.languages,
                      .cursorAttributes = caretAfter("")});
        const std::vector<std::int32_t> prompt = context()->fullPrompt;
        const std::uint64_t epoch = freshnessEpoch();
        recheck(kGerman);
        EXPECT_FALSE(sessionOf(*manager).previousInputLanguageRecheck) << c.name << ": taken";
        ASSERT_TRUE(context()) << c.name;
        EXPECT_EQ(context()->previousUserInputs !=
                      std::vector<std::string>{"Thanks for the quick reply, see you on Monday then"},
                  c.rebuilt)
            << c.name;
        EXPECT_EQ(context()->fullPrompt != prompt, c.rebuilt) << c.name;
        EXPECT_EQ(freshnessEpoch(), epoch + (c.rebuilt ? 1 : 0)) << c.name;
        if (c.rebuilt) {
            ASSERT_FALSE(context()->previousUserInputs.empty());
            const std::vector<std::string> chosen = context()->previousUserInputs;
            for (const std::string& text : chosen) EXPECT_EQ(UserInputRecord::detectTextLanguage(text), "de") << text;
        }
        recheck(kGerman);
        EXPECT_EQ(freshnessEpoch(), epoch + (c.rebuilt ? 1 : 0)) << c.name << ": not again in the field";
    }
}

TEST_F(LanguageRecheckTest, AReselectionKeepsOutOfANewerSessionAndChangesNothingForTheSameList) {
    ASSERT_TRUE(manager);
    seed({"Vielen Dank für die schnelle Antwort, bis Montag dann", "Die Rechnung hängt an dieser Nachricht für dich an",
          "Kannst du mir bitte die Folien vom Treffen schicken"},
         "de");
    sim::SimElement& field = editorField();
    start(field, {.previousUserInputs = {"earlier"}, .activationLanguages = {"de", "en"}});
    const PromptCoordinator::Context current = *context();
    const PILR recheck{std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"de", "en"}, 30};
    const auto reselect = [&](PromptCoordinator::Context passed) {
        onActor([&] {
            (void)Task<void>::spawn(CompletionManagerActor::shared(), [&, passed]() -> Task<void> {
                co_await CompletionManager::reselectPreviousInputs(manager, recheck, passed, caretAfter(kGerman));
            });
        });
    };

    PromptCoordinator::Context earlierSession = current;
    earlierSession.date = current.date.addingTimeInterval(-10);
    const std::uint64_t epoch = freshnessEpoch();
    reselect(earlierSession);
    EXPECT_EQ(context(), current) << "the result of another session is dropped";
    EXPECT_EQ(freshnessEpoch(), epoch);

    reselect(current);
    ASSERT_NE(context()->previousUserInputs, current.previousUserInputs);
    EXPECT_EQ(freshnessEpoch(), epoch + 1) << "the rebuilt prompt is loaded afresh";
    const PromptCoordinator::Context rebuilt = *context();
    EXPECT_EQ(rebuilt.date, current.date);
    EXPECT_EQ(rebuilt.appProperties, current.appProperties);
    EXPECT_EQ(rebuilt.promptPrefixLength, current.promptPrefixLength);
    EXPECT_EQ(rebuilt.generalContextLength, current.generalContextLength);

    reselect(current);
    EXPECT_EQ(context(), rebuilt) << "the same list changes nothing";
    EXPECT_EQ(freshnessEpoch(), epoch + 1);
}

TEST_F(LanguageRecheckTest, TheFieldTextSampleTakesTheSnapshotsCountOrTheFieldsOwn) {
    ASSERT_TRUE(manager);
    const ScopedRecordingLatencyTelemetry telemetry;
    telemetry.collector->setCollectionEnabled(true);
    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    sim::SimElement& field = app.addWindow({.frame = {0, 30, 400, 300}}).addTextArea({.text = "ab"});
    using Path = LatencyTelemetry::ExtractionPath;
    using Approach = CursorAttributes::TextExtractionApproach;
    struct Case {
        const char* name;
        std::optional<std::string> bundleIdentifier;
        std::optional<CursorAttributes> snapshot;
        std::optional<CFType> reportedCount;
        std::string segment;
        Path path;
        std::int64_t count;
        bool failed;
    };
    CursorAttributes counted = caretAfter("héllo");
    counted.textAfterCursorSanitized = "😀";
    counted.extractionApproach = Approach::textMarker;
    CursorAttributes recorded = counted;
    recorded.fieldCharacterCount = 9000;
    recorded.extractionApproach = Approach::terminalLastPage;
    const Case cases[] = {
        {"failed, 1200 reported", std::nullopt, std::nullopt, CFType(CFNumber{std::int64_t{1200}}), "other",
         Path::unknown, 1200, true},
        {"failed, a count of another type", "com.apple.TextEdit", std::nullopt, CFType(std::string("1200")),
         "com.apple.TextEdit", Path::unknown, 0, true},
        {"failed, a fractional count", "com.example.unknown", std::nullopt, CFType(CFNumber{1200.0}), "native",
         Path::unknown, 0, true},
        {"the UTF-16 lengths", "com.apple.TextEdit", counted, std::nullopt, "com.apple.TextEdit", Path::textMarker, 7,
         false},
        {"the recorded count", "com.apple.TextEdit", recorded, std::nullopt, "com.apple.TextEdit",
         Path::terminalLastPage, 9000, false},
    };
    for (const Case& c : cases) {
        telemetry.collector->clear();
        if (c.reportedCount) field.answerWith(NSAccessibilityNumberOfCharactersAttribute, *c.reportedCount);
        onActor([&] {
            sessionOf(*manager).field.noteApplication(c.bundleIdentifier);
            manager->measureFieldTextLength(c.snapshot, field.element(), 12.5);
        });
        const auto extractions = telemetry.collector->calls().extractions;
        ASSERT_EQ(extractions.size(), 1u) << c.name;
        EXPECT_EQ(extractions[0].appSegment, c.segment) << c.name;
        EXPECT_EQ(extractions[0].path, c.path) << c.name;
        EXPECT_EQ(extractions[0].fieldCharacterCount, c.count) << c.name;
        EXPECT_DOUBLE_EQ(extractions[0].cursorAttributesMs, 12.5) << c.name;
        EXPECT_FALSE(extractions[0].tuiCursorConfirmMs) << c.name;
        EXPECT_EQ(extractions[0].failed, c.failed) << c.name;
    }

    telemetry.collector->clear();
    telemetry.collector->setCollectionEnabled(false);
    onActor([&] { manager->measureFieldTextLength(std::nullopt, field.element(), 1); });
    EXPECT_TRUE(telemetry.collector->calls().extractions.empty()) << "collection off";
    sessionOf(*manager).field.noteApplication(std::nullopt);
}

}  // namespace
}  // namespace quillet
