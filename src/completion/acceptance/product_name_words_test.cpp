/*
 * Checks the product name's near miss against the real American English hunspell dictionary, so a
 * dictionary in which it is no longer a guess or a word fails here.
 */
#include "completion/acceptance/product_name_words.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/appkit/hunspell_dictionaries.h"

namespace quillet {
namespace {

using ::testing::Contains;

TEST(ProductNameWordsTest, TheNearMissIsAnAmericanWordHunspellGuessesForTheName) {
    HunspellDictionaries dictionaries(HunspellDictionaries::Options{});
    const std::optional<std::string> american = dictionaries.dictionaryFor("en_US");
    // An empty optional never equals a value, so this assertion also guards the dereferences
    // below.
    ASSERT_EQ(american, "en_US");
    const auto guesses = dictionaries.guesses(*american, kProductName);
    ASSERT_TRUE(guesses.has_value());
    EXPECT_THAT(*guesses, Contains(std::string(kProductNameNearMiss)));
    // A word, so the checker itself would never flag it.
    EXPECT_EQ(dictionaries.isCorrect(*american, kProductNameNearMiss), true);
    EXPECT_NE(kProductNameNearMiss, kProductName);
}

}  // namespace
}  // namespace quillet
