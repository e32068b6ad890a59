#include "sync/records/sync_payloads.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "storage/storage_test_support.h"
#include "sync/records/sync_payload_test_support.h"

namespace quillet {
namespace {

using testing::hex;
using testing::hexBytes;
using testing::join;
using testing::stringField;
using testing::varintField;

std::string serialized(const SyncUserInputPayload& payload) { return hex(payload.serializedBytes()); }

TEST(SyncUserInputPayload, WritesKnownFieldsByTheirRules) {
    SyncUserInputPayload empty;
    EXPECT_EQ(serialized(empty), "");

    SyncUserInputPayload selected;
    selected.setSelectedText("");  // a set present-field is written even when empty
    EXPECT_EQ(serialized(selected), "72 00");
    EXPECT_TRUE(selected.hasSelectedText());
    selected.clearSelectedText();
    EXPECT_FALSE(selected.hasSelectedText());
    EXPECT_EQ(serialized(selected), "");

    SyncUserInputPayload defaults;  // implicit fields at their defaults are left out
    defaults.setRecordID("");
    defaults.setRev(0);
    EXPECT_EQ(serialized(defaults), "");

    SyncUserInputPayload negative;
    negative.setCreatedAtMs(-1);
    EXPECT_EQ(serialized(negative), "18 FF FF FF FF FF FF FF FF FF 01");
    SyncUserInputPayload negativeBuild;
    negativeBuild.setQuilletVersion(-1);  // sign-extended to ten bytes as well
    EXPECT_EQ(serialized(negativeBuild), "38 FF FF FF FF FF FF FF FF FF 01");

    SyncUserInputPayload twoByteKeys;
    twoByteKeys.setScreenshotText("c");
    twoByteKeys.setTextLanguage("a");
    twoByteKeys.setPropertyBagJson("b");
    twoByteKeys.setSchemaVersion(1);
    EXPECT_EQ(serialized(twoByteKeys), "08 01 82 01 01 61 8A 01 01 62 92 01 01 63");
}

TEST(SyncUserInputPayload, KeepsUnknownEntriesByteForByteAfterTheKnownFields) {
    // Field 19 before field 2; a field 20 varint with a value in two bytes where one would do,
    // which a re-encoding reader would shorten.
    const Bytes field19 = stringField(19, "new");
    const Bytes field20 = hexBytes("A0 01 80 00");
    const Bytes input = join({varintField(1, 1), field19, stringField(2, "id"), field20});
    auto parsed = SyncUserInputPayload::parse(input);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->schemaVersion(), 1u);
    EXPECT_EQ(parsed->recordID(), "id");
    EXPECT_EQ(parsed->unknownFields(), join({field19, field20}));
    EXPECT_EQ(parsed->serializedBytes(), join({varintField(1, 1), stringField(2, "id"), field19, field20}));

    // A known number with another wire type is an unknown entry too.
    auto wrongType = SyncUserInputPayload::parse(varintField(2, 5));
    ASSERT_TRUE(wrongType);
    EXPECT_EQ(wrongType->recordID(), "");
    EXPECT_EQ(hex(wrongType->unknownFields()), "10 05");
}

TEST(SyncUserInputPayload, TheLastOfARepeatedFieldWinsAndAReadPresentFieldIsSet) {
    auto parsed = SyncUserInputPayload::parse(
        join({stringField(2, "a"), varintField(5, 7), stringField(2, "b"), varintField(5, 9), stringField(9, "")}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->recordID(), "b");
    EXPECT_EQ(parsed->rev(), 9);
    EXPECT_TRUE(parsed->hasDomain());
    EXPECT_EQ(parsed->domain(), "");
    EXPECT_FALSE(parsed->hasTypingContext());
}

TEST(SyncUserInputPayload, MalformedInputFailsTheParse) {
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"truncated varint", hexBytes("08 80")},
        {"truncated key", hexBytes("82")},
        {"truncated length", hexBytes("12")},
        {"length beyond the input", hexBytes("12 05 61 62")},
        {"truncated fixed64", hexBytes("99 01 00 00 00")},
        {"truncated fixed32", hexBytes("9D 01 00")},
        {"varint over ten bytes", hexBytes("08 FF FF FF FF FF FF FF FF FF FF 01")},
        {"huge length", hexBytes("12 FF FF FF FF FF FF FF FF FF 01")},
        {"wire type 3, even closed", hexBytes("9B 01 9C 01")},
        {"wire type 4", hexBytes("9C 01")},
        {"wire type 6", hexBytes("9E 01 00")},
        {"wire type 7", hexBytes("9F 01 00")},
        {"field number 0", hexBytes("00 00")},
        {"invalid UTF-8 in an implicit string", hexBytes("12 01 FF")},
        {"invalid UTF-8 in a present string", hexBytes("4A 02 C3 28")},
        {"a valid entry before a broken one", join({stringField(2, "a"), hexBytes("1A 03")})},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(SyncUserInputPayload::parse(bytes)) << name;
    // An unknown length-delimited entry is not checked as text.
    EXPECT_TRUE(SyncUserInputPayload::parse(hexBytes("9A 01 01 FF")));
}

TEST(SyncUserInputPayload, EqualWhenTheBytesAreAndCopiesAreIndependent) {
    SyncUserInputPayload a;
    a.setRecordID("x");
    SyncUserInputPayload b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<SyncUserInputPayload>()(a), std::hash<SyncUserInputPayload>()(b));
    b.setUnknownFields(stringField(19, "z"));
    EXPECT_NE(a, b);  // unknown bytes alone
    b.setUnknownFields({});
    b.setRecordID("y");
    EXPECT_EQ(a.recordID(), "x");
    EXPECT_NE(a, b);
    SyncUserInputPayload moved = std::move(b);
    EXPECT_EQ(moved.recordID(), "y");
    std::unordered_set<SyncUserInputPayload> set{a, moved, a};
    EXPECT_EQ(set.size(), 2u);
}

TEST(SyncKeyAnnouncementPayload, RoundTripsItsSixFieldsAndUnknownOnes) {
    SyncKeyAnnouncementPayload payload;
    payload.setSchemaVersion(1);
    payload.setKeyID("k");
    payload.setDeviceName("");
    payload.setCreatedAtMs(1500);
    payload.setDeviceID("d");
    payload.setDeviceModel("Mac14,2");
    EXPECT_EQ(hex(payload.serializedBytes()), "08 01 12 01 6B 20 DC 0B 2A 01 64 32 07 4D 61 63 31 34 2C 32");
    const Bytes withUnknown = join({payload.serializedBytes(), varintField(7, 3)});
    auto parsed = SyncKeyAnnouncementPayload::parse(withUnknown);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->deviceModel(), "Mac14,2");
    EXPECT_EQ(hex(parsed->unknownFields()), "38 03");
    EXPECT_EQ(parsed->serializedBytes(), withUnknown);
    EXPECT_NE(*parsed, payload);
    EXPECT_FALSE(SyncKeyAnnouncementPayload::parse(hexBytes("1A 01 FF")));  // deviceName not UTF-8
}

TEST(SyncPayloadLogging, LibraryLinesNameTheFieldNeverTheText) {
    testing::LogRecorder log;
    const Bytes bytes = join({stringField(13, "my secret words"), hexBytes("12 02 C3 28")});
    EXPECT_FALSE(SyncUserInputPayload::parse(bytes));
    const auto messages = log.messages();
    for (const auto& message : messages) {
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        EXPECT_EQ(message.find("\xC3"), std::string::npos) << message;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("record_id"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace quillet
