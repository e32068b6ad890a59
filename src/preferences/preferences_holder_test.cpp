/*
 * Checks the store over defaults domains of its own: what the typed reads accept, what writes
 * refuse, and how enumerations, removals, registered defaults and a domain without a defaults
 * object behave. The fixture gives each test a fresh store over a new domain, and many steps reuse
 * the one key "k", so later steps in a test overwrite or depend on earlier ones. Where a read's
 * conversion is under test the object is put in raw, so that setValue() has no part in the result.
 */
#include "preferences/preferences_holder.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "preferences/preferences_test_support.h"

namespace quillet {

namespace {
enum class TestFormat { png, heic };
enum class TestStrength { off, subtle, light, strong };
enum class TestUnregistered { a };
}  // namespace

// Specialised outside the anonymous namespace, because a specialisation has to be declared in a
// namespace that encloses the primary template.
template <>
struct UserDefaultsRawRepresentable<TestFormat> {
    static constexpr std::array rawValues{std::pair{TestFormat::png, "png"}, std::pair{TestFormat::heic, "heic"}};
};
template <>
struct UserDefaultsRawRepresentable<TestStrength> {
    // The raw values leave gaps, so a number such as 25 can lie within their range and still match
    // no case.
    static constexpr std::array rawValues{std::pair{TestStrength::off, 0}, std::pair{TestStrength::subtle, 10},
                                          std::pair{TestStrength::light, 20}, std::pair{TestStrength::strong, 40}};
};

static_assert(UserDefaultsObjectType<bool> && UserDefaultsObjectType<std::vector<std::map<std::string, Date>>>);
// An enumeration is storable once its raw values are registered; TestUnregistered has none and is
// turned down at compile time.
static_assert(UserDefaultsObjectType<TestFormat> && !UserDefaultsObjectType<TestUnregistered>);
static_assert(!UserDefaultsObjectType<std::map<int, bool>> && !UserDefaultsObjectType<const char*>);

namespace {

class PreferencesHolderTest : public testing::PreferencesTest {
protected:
    // Goes straight to the defaults object, past the checks and conversion of setValue(), so a
    // test can store an object of another type than it reads.
    void store(const PropertyList& object) { preferences_->defaultsObject()->setObject(object, "k"); }
};

// The file form keeps such a number as a real: 2^63 + 1 would read back as 2^63, 2^64 - 1
// as nothing at all.
TEST_F(PreferencesHolderTest, UnsignedNumbersBeyondTheSignedRangeAreRefused) {
    constexpr std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(preferences_->setValue(largest, "k"), std::nullopt);
    // 2^63 - 1 was kept above; 2^63, one more, is already refused, as are 2^63 + 1 and 2^64 - 1.
    for (std::uint64_t beyond : {largest + 1, largest + 2, std::numeric_limits<std::uint64_t>::max()}) {
        auto problem = preferences_->setValue(beyond, "k");
        ASSERT_TRUE(problem) << beyond;
        EXPECT_EQ(problem->kind, UserDefaults::Problem::Kind::invalidValue);
    }
    // One element out of range refuses the whole vector, though the 1 beside it could be stored.
    EXPECT_TRUE(preferences_->setValue(std::vector<std::uint64_t>{1, largest + 1}, "k"));
    // Returning true asks for the write, but the range check that follows the edit still stops it.
    EXPECT_TRUE(preferences_->updateValue<std::uint64_t>("k", [&](std::optional<std::uint64_t>& v) {
        v = largest + 1;
        return true;
    }));
    // No refusal touched the key: it still holds the number from the first write.
    EXPECT_EQ(preferences_->storedUInt("k"), largest);
}

TEST_F(PreferencesHolderTest, TypedReadsConvertStrictly) {
    using Strings = std::vector<std::string>;
    using Ints = std::vector<std::int64_t>;
    store(true);
    EXPECT_EQ(preferences_->storedBool("k"), true);
    EXPECT_EQ(preferences_->storedInt("k"), 1);
    EXPECT_EQ(preferences_->storedDouble("k"), 1.0);
    EXPECT_EQ(preferences_->storedString("k"), std::nullopt);

    // 2 is not taken as true: the bool read gives none, while the unsigned read accepts it.
    store(std::int64_t{2});
    EXPECT_EQ(preferences_->storedBool("k"), std::nullopt);
    EXPECT_EQ(preferences_->storedUInt("k"), 2u);
    EXPECT_EQ(preferences_->storedString("k"), std::nullopt);

    // Text is not parsed, so "1" is neither a bool nor a number.
    store("1");
    EXPECT_EQ(preferences_->storedBool("k"), std::nullopt);
    EXPECT_EQ(preferences_->storedInt("k"), std::nullopt);
    EXPECT_EQ(preferences_->storedDate("k"), std::nullopt);

    // A real reads as an integer when it is whole: 3.0 gives 3, while 3.5 gives none instead of
    // being cut to 3.
    store(3.0);
    EXPECT_EQ(preferences_->storedInt("k"), 3);
    store(3.5);
    EXPECT_EQ(preferences_->storedInt("k"), std::nullopt);
    EXPECT_EQ(preferences_->storedDouble("k"), 3.5);
    // A negative number gives none and does not wrap round to a large unsigned one.
    store(std::int64_t{-1});
    EXPECT_EQ(preferences_->storedUInt("k"), std::nullopt);

    // One element that does not convert fails the whole array; it is not skipped to give {"a",
    // "c"}.
    store(PropertyList::Array{"a", std::int64_t{1}, "c"});
    EXPECT_EQ(preferences_->storedStringArray("k"), std::nullopt);
    store(PropertyList::Array{"a", "b"});
    EXPECT_EQ(preferences_->storedStringArray("k"), (Strings{"a", "b"}));
    // Elements follow the same rules as single values, so 2.0 becomes 2 and true becomes 1.
    store(PropertyList::Array{std::int64_t{1}, 2.0, true});
    EXPECT_EQ(preferences_->storedIntArray("k"), (Ints{1, 2, 1}));

    // With one number and one string, the dictionary fits neither value type, and both reads give
    // none.
    store(PropertyList::Dictionary{{"a", std::int64_t{1}}, {"b", "x"}});
    EXPECT_EQ(preferences_->storedStringIntDictionary("k"), std::nullopt);
    EXPECT_EQ(preferences_->storedStringStringDictionary("k"), std::nullopt);
    store(PropertyList::Dictionary{{"a", "x"}});
    EXPECT_EQ(preferences_->storedStringDictionary("k"), (std::map<std::string, std::string>{{"a", "x"}}));
}

TEST_F(PreferencesHolderTest, EnumerationsReadAndWriteTheirRawValues) {
    store("heic");
    EXPECT_EQ(preferences_->storedValue<TestFormat>("k"), TestFormat::heic);
    // Raw strings match exactly, including case.
    store("HEIC");
    EXPECT_EQ(preferences_->storedValue<TestFormat>("k"), std::nullopt);
    store(std::int64_t{1});
    EXPECT_EQ(preferences_->storedValue<TestFormat>("k"), std::nullopt);

    store(std::int64_t{20});
    EXPECT_EQ(preferences_->storedValue<TestStrength>("k"), TestStrength::light);
    // The real 20.0 matches the raw value 20, but 25 below is not rounded to light or strong.
    store(20.0);
    EXPECT_EQ(preferences_->storedValue<TestStrength>("k"), TestStrength::light);
    store(std::int64_t{25});
    EXPECT_EQ(preferences_->storedValue<TestStrength>("k"), std::nullopt);
    store("20");
    EXPECT_EQ(preferences_->storedValue<TestStrength>("k"), std::nullopt);

    preferences_->setValue(TestFormat::heic, "format");
    preferences_->setValue(TestStrength::strong, "strength");
    // Reads the objects unconverted, to show that the raw values were stored and not the
    // enumerators' positions: strong is 40, not 3.
    EXPECT_EQ(preferences_->storedObject("format"), PropertyList("heic"));
    EXPECT_EQ(preferences_->storedObject("strength"), PropertyList(std::int64_t{40}));
    EXPECT_EQ(preferences_->storedValue<std::vector<TestFormat>>("missing"), std::nullopt);
}

TEST_F(PreferencesHolderTest, WritingNothingRemovesTheKey) {
    preferences_->setInt(5, "k");
    EXPECT_EQ(preferences_->storedInt("k"), 5);
    preferences_->setInt(std::nullopt, "k");
    EXPECT_EQ(preferences_->storedInt("k"), std::nullopt);
    EXPECT_EQ(preferences_->storedObject("k"), std::nullopt);
    EXPECT_EQ(preferences_->storedObject("never written"), std::nullopt);
}

TEST_F(PreferencesHolderTest, OnlyThePersistentDomainIsRead) {
    preferences_->defaultsObject()->registerDefaults({{"holder.registered", true}});
    // The object's own lookup finds the registered value; storedBool() asks for the persistent
    // domain's contents, where nothing was written.
    EXPECT_EQ(preferences_->defaultsObject()->boolForKey("holder.registered"), true);
    EXPECT_EQ(preferences_->storedBool("holder.registered"), std::nullopt);
}

TEST_F(PreferencesHolderTest, WithoutADefaultsObjectReadsFindNothingAndWritesAreDropped) {
    // No defaults object can be made for this name, so each call below takes its early return.
    auto broken = std::make_shared<testing::TestPreferences>("not/a/domain");
    EXPECT_EQ(broken->defaultsObject(), nullptr);
    broken->setBool(true, "k");
    EXPECT_EQ(broken->storedBool("k"), std::nullopt);
    broken->removeValue("k");
}

TEST_F(PreferencesHolderTest, TheSharedStoreUsesTheTestDomain) {
    EXPECT_EQ(MainAppPreferences::domainName(), "app.quillet.Quillet.test");
    auto& shared = MainAppPreferences::sharedInstance();
    EXPECT_EQ(&shared, &MainAppPreferences::sharedInstance());
    ASSERT_NE(shared.defaultsObject(), nullptr);
    // Two calls give the same pointer, because the first one's object is cached.
    EXPECT_EQ(shared.defaultsObject(), shared.defaultsObject());
    EXPECT_EQ(shared.defaultsObject()->domainName(), "app.quillet.Quillet.test");
    EXPECT_EQ(shared.defaultsObjectFallback()->domainName(), "app.quillet.Quillet.test.fallback");
    EXPECT_EQ(PreferencesHolder::kvoKeyPath("userPrompt"), "defaultsObject.userPrompt");
    EXPECT_TRUE(PreferencesHolder::keyPathsForValuesAffectingValueForKey("defaultsObject").empty());
}

TEST_F(PreferencesHolderTest, ConvertsObjectsFromElsewhere) {
    EXPECT_EQ(PreferencesHolder::convertStoredObject<TestFormat>(PropertyList("png")), TestFormat::png);
    EXPECT_EQ(PreferencesHolder::convertStoredObject<bool>(std::nullopt), std::nullopt);
    // The rule for whole reals holds here as well, without a store being involved.
    EXPECT_EQ(PreferencesHolder::convertStoredObject<std::int64_t>(PropertyList(2.0)), 2);
}

}  // namespace
}  // namespace quillet
