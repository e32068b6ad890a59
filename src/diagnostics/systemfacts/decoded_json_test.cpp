/*
 * The tests store raw JSON bytes under one key and read them back through decodedJSON or
 * loadStoredJSONArray, to separate an empty list, which is a value, from anything missing or
 * undecodable, which gives none. A last test covers the text form of a system version.
 */
#include "diagnostics/systemfacts/decoded_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/systemfacts/system_properties.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

struct Incident {
    std::string holder;
    std::int64_t seconds = 0;
    bool operator==(const Incident&) const = default;
};
// The generated from_json requires both fields, so a record without "seconds" throws and does not
// fall back to the 0 above.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Incident, holder, seconds)

constexpr const char* kKey = "DecodedJSONTest_incidents";

class DecodedJSONTest : public ::testing::Test {
protected:
    // The preference store is shared by the process, so the key is cleared before and after each
    // test.
    void SetUp() override { prefs_.removeValue(kKey); }
    void TearDown() override { prefs_.removeValue(kKey); }

    void store(std::string_view json) { prefs_.setData(Bytes(json.begin(), json.end()), kKey); }

    ManualRuntime runtime_;
    MainAppPreferences& prefs_ = MainAppPreferences::sharedInstance();
};

TEST_F(DecodedJSONTest, NothingStoredGivesNone) {
    EXPECT_EQ(decodedJSON<std::vector<Incident>>(prefs_, kKey), std::nullopt);
}

TEST_F(DecodedJSONTest, DecodesTheStoredDocument) {
    store(R"([{"holder": "1Password", "seconds": 12}, {"holder": "Terminal", "seconds": 3}])");
    const std::vector<Incident> expected{{"1Password", 12}, {"Terminal", 3}};
    EXPECT_EQ(decodedJSON<std::vector<Incident>>(prefs_, kKey), expected);
}

TEST_F(DecodedJSONTest, EmptyListIsAValue) {
    store("[]");
    EXPECT_EQ(decodedJSON<std::vector<Incident>>(prefs_, kKey), std::vector<Incident>{});
}

TEST_F(DecodedJSONTest, UndecodableValuesGiveNoneAndStayStored) {
    // In turn: an object where a list is wanted, a number as the holder, text that is not JSON,
    // and no bytes at all.
    for (const char* json : {R"({"holder": "x", "seconds": 1})", R"([{"holder": 5}])", "not json", ""}) {
        SCOPED_TRACE(json);
        store(json);
        EXPECT_EQ(decodedJSON<std::vector<Incident>>(prefs_, kKey), std::nullopt);
        EXPECT_EQ(prefs_.storedData(kKey), Bytes(json, json + std::strlen(json)));
    }
}

TEST_F(DecodedJSONTest, ValueOfAnotherKindGivesNone) {
    // As bytes this text would decode to an empty list, so none shows that a stored string is not
    // taken for data.
    prefs_.setString(std::string("[]"), kKey);
    EXPECT_EQ(decodedJSON<std::vector<Incident>>(prefs_, kKey), std::nullopt);
}

TEST_F(DecodedJSONTest, StoredArrayDecodesWholeOrNotAtAll) {
    struct Case {
        const char* json;
        std::optional<std::vector<Incident>> expected;
    };
    for (const Case& c : std::vector<Case>{
             {R"([{"holder": "1Password", "seconds": 12}])", std::vector<Incident>{{"1Password", 12}}},
             {"[]", std::vector<Incident>{}},
             // One bad element spoils the list, as does a lone record that is no array.
             {R"([{"holder": "a", "seconds": 1}, {"holder": "b"}])", std::nullopt},
             {R"({"holder": "a", "seconds": 1})", std::nullopt},
             {"null", std::nullopt},
         }) {
        SCOPED_TRACE(c.json);
        store(c.json);
        EXPECT_EQ(loadStoredJSONArray<Incident>(kKey, prefs_), c.expected);
    }
    prefs_.removeValue(kKey);
    EXPECT_EQ(loadStoredJSONArray<Incident>(kKey, prefs_), std::nullopt);
}

TEST(SystemPropertiesTest, VersionStringWritesEveryComponent) {
    // A zero at the end is written out too, not dropped.
    EXPECT_EQ(SystemProperties::versionString(14, 5, 0), "14.5.0");
    EXPECT_EQ(SystemProperties::versionString(10, 15, 7), "10.15.7");
    EXPECT_EQ(SystemProperties::versionString(0, 0, 0), "0.0.0");
}

}  // namespace
}  // namespace quillet
