/*
 * Runs the recogniser against the real CLD2 backend and then against scripted answers. The CLD2
 * tests check code mapping, ordering, repair of broken input and the way text adds up until a
 * reset. The scripted test installs its backend for one scope and checks that CLD2 answers again
 * afterwards.
 */
#include "platform/system/nl_language_recognizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_language_recognition.h"

namespace quillet {
namespace {

const std::string kEnglish =
    "Thanks for the notes on the draft, I will revise the second section and send it back before the meeting.";
const std::string kGerman = "Die Kinder spielen jeden Nachmittag im Garten hinter dem Haus, wenn das Wetter schön ist.";

// Uses a new recogniser for each call, so no text or kept answer carries over from an earlier
// case.
std::optional<std::string> dominant(std::string_view text) {
    NLLanguageRecognizer recognizer;
    recognizer.processString(text);
    return recognizer.dominantLanguage();
}

TEST(NLLanguageRecognizer, CLD2AnswersInThePlatformsCodes) {
    struct Case {
        std::string text;
        std::optional<std::string> language;
    };
    // Hebrew, Simplified Chinese and Norwegian exercise the codes that are translated; the
    // Traditional Chinese, English and German codes pass through unchanged.
    const std::vector<Case> cases = {
        {kEnglish, "en"},
        {kGerman, "de"},
        {"הילדים משחקים בגן כל אחר הצהריים כשמזג האוויר יפה והשמש זורחת", "he"},
        {"我们明天下午在图书馆见面，讨论一下这个项目的进展情况和下一步的计划。", "zh-Hans"},
        {"我們明天下午在圖書館見面，討論一下這個項目的進展情況和下一步的計劃。", "zh-Hant"},
        {"Barna leker i hagen bak huset hver ettermiddag når været er fint og solen skinner.", "nb"},
        // Nothing to tell a language by, and nothing at all.
        {"12345 67890 12345 67890 12345", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(dominant(c.text), c.language) << c.text;
}

TEST(NLLanguageRecognizer, HypothesesAreCLD2sShareOfTheTextMostLikelyFirst) {
    NLLanguageRecognizer recognizer;
    recognizer.processString(kEnglish);
    const auto hypotheses = recognizer.languageHypotheses(3);
    ASSERT_FALSE(hypotheses.empty());
    EXPECT_EQ(hypotheses.front().language, "en");
    // Only a lower bound is set for the share, so the test does not hang on CLD2's exact
    // percentage.
    EXPECT_GE(hypotheses.front().probability, 0.9);
    EXPECT_LE(hypotheses.front().probability, 1.0);
    for (std::size_t i = 1; i < hypotheses.size(); ++i) {
        EXPECT_LE(hypotheses[i].probability, hypotheses[i - 1].probability);
    }
    // The maximum cuts the list from the back, down to nothing for zero.
    EXPECT_EQ(recognizer.languageHypotheses(1).size(), 1u);
    EXPECT_TRUE(recognizer.languageHypotheses(0).empty());
}

TEST(NLLanguageRecognizer, IllFormedUtf8IsRepairedBeforeCLD2ReadsIt) {
    // A lone surrogate as another program may have written it, a stray continuation byte and a
    // sequence cut short at the end.
    const std::string text = "\xED\xA0\x80" + kGerman + "\x80" + kGerman + "\xE2\x82";
    // Without the repair, CLD2's valid prefix would end at the first bad byte and the answer would
    // be none.
    EXPECT_EQ(dominant(text), "de");
}

TEST(NLLanguageRecognizer, ProcessedTextAddsUpUntilReset) {
    NLLanguageRecognizer recognizer;
    recognizer.processString("Die Kinder spielen jeden Nachmittag ");
    // The pieces join into one German sentence; the split falls after a space, so no character is
    // broken.
    recognizer.processString("im Garten hinter dem Haus, wenn das Wetter schön ist.");
    EXPECT_EQ(recognizer.dominantLanguage(), "de");
    recognizer.reset();
    // After the reset the text is empty, and the backend answers that with no languages. The kept
    // "de" must be gone as well.
    EXPECT_EQ(recognizer.dominantLanguage(), std::nullopt);
    recognizer.processString(kEnglish);
    EXPECT_EQ(recognizer.dominantLanguage(), "en");
}

TEST(NLLanguageRecognizer, ScriptedAnswersHoldForTheirTextOnlyAndEndWithTheirScope) {
    {
        sim::SimLanguageRecognition recognition;
        // The script lists the less likely language first, while the expected answer below has the
        // more likely one in front.
        recognition.scriptHypotheses(kEnglish, {{"fr", 0.25}, {"de", 0.75}});
        // An empty script stands for a language that cannot be told.
        recognition.scriptHypotheses(kGerman, {});

        NLLanguageRecognizer recognizer;
        recognizer.processString(kEnglish);
        EXPECT_EQ(recognizer.languageHypotheses(5), (std::vector<NLLanguageHypothesis>{{"de", 0.75}, {"fr", 0.25}}));
        EXPECT_EQ(dominant(kGerman), std::nullopt);
        // This text has no script, yet it still gets the language it is written in.
        EXPECT_EQ(dominant("Merci pour vos notes sur le brouillon, je vais réviser la deuxième section."), "fr");
        // Three texts were asked about, one query each: the English, the German and the French.
        EXPECT_EQ(recognition.recognized().size(), 3u);
    }
    EXPECT_EQ(dominant(kEnglish), "en");
}

}  // namespace
}  // namespace quillet
