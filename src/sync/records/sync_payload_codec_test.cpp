#include "sync/records/sync_payload_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/json/coding_error.h"
#include "storage/user_input_record.h"
#include "sync/records/sync_payload_test_support.h"
#include "sync/records/sync_payloads.h"

namespace quillet {
namespace {

using testing::hex;
using testing::hexBytes;
using testing::join;
using testing::stringField;
using testing::varintField;
using Codec = SyncPayloadCodec;

const Codec::EncodingOptions kWithoutOCR{false};
const Codec::EncodingOptions kWithOCR{true};

UserInputRecord seededRecord() {
    UserInputRecord record;
    record.id = "r1";
    record.createdAt = Date{1.5};
    record.updatedAt = Date{2.0};
    record.rev = 3;
    record.originDeviceID = "d1";
    record.quilletVersion = 42;
    record.appBundleIdentifier = "com.x";
    record.appProperties.bundleIdentifier = "com.x";
    record.textUpToCursor = "hi";
    record.selectedText = "";
    record.screenshotText = "ocr";
    record.screenshotData = Bytes{1, 2};
    // A newer schema's field 19, and a stale copy of field 5 that this version writes itself.
    record.syncUnknownFields = join({stringField(19, "z"), varintField(5, 9)});
    return record;
}

TEST(SyncPayloadCodec, ASeededRecordEncodesToItsBytesAndDecodesBackEqual) {
    const UserInputRecord record = seededRecord();
    const Bytes bytes = Codec::encode(record, "fallback", kWithoutOCR);
    EXPECT_EQ(hex(bytes), hex(join({hexBytes("08 01 12 02 72 31 18 DC 0B 20 D0 0F 28 03 32 02 64 31 38 2A"),
                                    stringField(8, "com.x"), stringField(11, R"({"bundleIdentifier":"com.x"})"),
                                    hexBytes("62 02 7B 7D 6A 02 68 69 72 00 9A 01 01 7A")})));

    UserInputRecord expected = record;
    expected.screenshotText.reset();  // not sent without the option
    expected.screenshotData.reset();  // never sent
    expected.syncUnknownFields = stringField(19, "z");
    const UserInputRecord decoded = Codec::decodeUserInput(bytes);
    EXPECT_EQ(decoded, expected);
    // And sent again, the newer field goes back after the known ones.
    EXPECT_EQ(Codec::encode(decoded, "other", kWithoutOCR), bytes);
}

TEST(SyncPayloadCodec, TimesRoundToTheNearestMillisecondWithHalvesAwayFromZero) {
    const std::vector<std::pair<double, std::int64_t>> cases = {
        {0.0006, 1},
        {-0.0006, -1},
        {0.0004, 0},
        {-0.0004, 0},
        {0.0015, 2},
        {-0.0015, -2},
        {1736154000.123456, 1736154000123},
    };
    for (const auto& [seconds, ms] : cases) EXPECT_EQ(Codec::milliseconds(Date{seconds}), ms) << seconds;
    EXPECT_EQ(Codec::date(-1), Date{-0.001});

    UserInputRecord record = seededRecord();
    record.createdAt = Date{-0.0006};
    auto decoded = Codec::decodeUserInput(Codec::encode(record, "d", kWithoutOCR));
    EXPECT_EQ(decoded.createdAt, Date{-0.001});
}

TEST(SyncPayloadCodec, OriginBuildNumberAndScreenTextFollowTheirRules) {
    UserInputRecord record = seededRecord();
    record.originDeviceID.reset();
    record.quilletVersion.reset();
    record.syncUnknownFields.reset();
    auto payload = SyncUserInputPayload::parse(Codec::encode(record, "this-mac", kWithoutOCR));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->originDeviceID(), "this-mac");
    EXPECT_EQ(payload->quilletVersion(), 0);
    EXPECT_FALSE(payload->hasScreenshotText());
    auto decoded = Codec::decodeUserInput(payload->serializedBytes());
    EXPECT_EQ(decoded.originDeviceID, "this-mac");
    EXPECT_EQ(decoded.quilletVersion, std::nullopt);

    EXPECT_EQ(SyncUserInputPayload::parse(Codec::encode(record, "d", kWithOCR))->screenshotText(), "ocr");
    record.screenshotText.reset();
    EXPECT_FALSE(SyncUserInputPayload::parse(Codec::encode(record, "d", kWithOCR))->hasScreenshotText());

    // 0 and negative build numbers read as none.
    for (std::int32_t build : {0, -5}) {
        payload->setQuilletVersion(build);
        EXPECT_EQ(Codec::decodeUserInput(payload->serializedBytes()).quilletVersion, std::nullopt) << build;
    }
    payload->setQuilletVersion(7);
    EXPECT_EQ(Codec::decodeUserInput(payload->serializedBytes()).quilletVersion, 7);
}

TEST(SyncPayloadCodec, ValuesThePayloadCannotHoldAreRefusedWithTheEncodingError) {
    const std::vector<std::pair<const char*, std::function<void(UserInputRecord&)>>> cases = {
        {"build above 32 bits", [](UserInputRecord& r) { r.quilletVersion = std::int64_t{1} << 31; }},
        {"build below 32 bits", [](UserInputRecord& r) { r.quilletVersion = -(std::int64_t{1} << 31) - 1; }},
        {"time not finite", [](UserInputRecord& r) { r.createdAt = Date{std::nan("")}; }},
        {"time infinite", [](UserInputRecord& r) { r.updatedAt = Date{std::numeric_limits<double>::infinity()}; }},
        {"time beyond 64-bit milliseconds", [](UserInputRecord& r) { r.createdAt = Date{9.3e15}; }},
    };
    for (const auto& [name, change] : cases) {
        UserInputRecord record = seededRecord();
        change(record);
        EXPECT_THROW(Codec::encode(record, "d", kWithoutOCR), EncodingError) << name;
    }
    UserInputRecord edge = seededRecord();
    edge.quilletVersion = std::numeric_limits<std::int32_t>::max();
    EXPECT_NO_THROW(Codec::encode(edge, "d", kWithoutOCR));
}

TEST(SyncPayloadCodec, StoredUnknownFieldsLoseTheKnownNumbersAndKeepDamageAsItIs) {
    const Bytes f19 = stringField(19, "z");
    const Bytes f5 = varintField(5, 9);
    const Bytes f20fixed = join({hexBytes("A1 01"), Bytes(8, 0x11)});
    const Bytes f21fixed32 = join({hexBytes("AD 01"), Bytes(4, 0x22)});
    const std::vector<std::tuple<const char*, Bytes, Bytes>> cases = {
        {"a new field stays, a known one goes", join({f19, f5}), f19},
        {"every wire type is skipped by its size", join({f20fixed, f5, f21fixed32, stringField(18, "x")}),
         join({f20fixed, f21fixed32})},
        {"only known numbers", join({f5, stringField(2, "id"), stringField(18, "o")}), {}},
        {"field 0 is not a known number", hexBytes("00 01"), hexBytes("00 01")},
        {"a second entry cut short", join({f19, hexBytes("2A 05 61")}), join({f19, hexBytes("2A 05 61")})},
        {"damage after a known entry", join({f5, hexBytes("08")}), hexBytes("08")},
        {"a group", join({f5, hexBytes("9B 01 9C 01"), f19}), join({hexBytes("9B 01 9C 01"), f19})},
        {"wire type 7", hexBytes("0F 01"), hexBytes("0F 01")},
        {"a varint over ten bytes", join({f19, hexBytes("98 01 FF FF FF FF FF FF FF FF FF FF 01")}),
         join({f19, hexBytes("98 01 FF FF FF FF FF FF FF FF FF FF 01")})},
        {"a length beyond the bytes", hexBytes("9A 01 FF FF FF FF 0F 00"), hexBytes("9A 01 FF FF FF FF 0F 00")},
        {"nothing", {}, {}},
    };
    for (const auto& [name, stored, kept] : cases) {
        EXPECT_EQ(hex(Codec::filterStoredUnknownFields(stored)), hex(kept)) << name;
        UserInputRecord record = seededRecord();
        record.syncUnknownFields = stored;
        const Bytes bytes = Codec::encode(record, "d", kWithoutOCR);
        record.syncUnknownFields.reset();
        EXPECT_EQ(bytes, join({Codec::encode(record, "d", kWithoutOCR), kept})) << name;
    }
}

// A payload with the seeded record's fields and `change` applied.
Bytes payloadWith(const std::function<void(SyncUserInputPayload&)>& change) {
    auto payload = SyncUserInputPayload::parse(Codec::encode(seededRecord(), "d", kWithoutOCR));
    change(*payload);
    return payload->serializedBytes();
}

TEST(SyncPayloadCodec, BadPayloadsGiveTheirErrorAndTheFirstFailingTestDecides) {
    using E = SyncPayloadError;
    const Bytes valid = payloadWith([](SyncUserInputPayload&) {});
    const std::vector<std::tuple<const char*, Bytes, E>> cases = {
        {"truncated varint", join({valid, hexBytes("28 80")}), E::malformedPayload()},
        {"truncated length", join({valid, hexBytes("6A")}), E::malformedPayload()},
        {"truncated value", join({valid, hexBytes("A9 01 00")}), E::malformedPayload()},
        {"length beyond the input", join({valid, hexBytes("6A 09 61")}), E::malformedPayload()},
        {"varint over ten bytes", join({valid, hexBytes("28 FF FF FF FF FF FF FF FF FF FF 00")}),
         E::malformedPayload()},
        {"wire type 3", join({valid, hexBytes("9B 01 9C 01")}), E::malformedPayload()},
        {"wire type 4", join({valid, hexBytes("9C 01")}), E::malformedPayload()},
        {"wire type 6", join({valid, hexBytes("9E 01")}), E::malformedPayload()},
        {"wire type 7", join({valid, hexBytes("9F 01")}), E::malformedPayload()},
        {"invalid UTF-8", join({valid, hexBytes("6A 01 80")}), E::malformedPayload()},
        {"schema version 0", payloadWith([](auto& p) { p.setSchemaVersion(0); }), E::malformedPayload()},
        {"schema version 2", payloadWith([](auto& p) { p.setSchemaVersion(2); }), E::newerSchema(2)},
        {"schema version 4294967295", payloadWith([](auto& p) { p.setSchemaVersion(4294967295u); }),
         E::newerSchema(4294967295u)},
        {"empty record id", payloadWith([](auto& p) { p.setRecordID(""); }), E::malformedPayload()},
        {"empty origin", payloadWith([](auto& p) { p.setOriginDeviceID(""); }), E::malformedPayload()},
        {"application JSON of the wrong shape", payloadWith([](auto& p) { p.setAppPropertiesJson("[1]"); }),
         E::jsonDecodeFailed()},
        {"application JSON without its bundle", payloadWith([](auto& p) { p.setAppPropertiesJson("{}"); }),
         E::jsonDecodeFailed()},
        {"field JSON of the wrong type", payloadWith([](auto& p) { p.setTextFieldPropertiesJson(R"({"title":3})"); }),
         E::jsonDecodeFailed()},
        {"field JSON not JSON", payloadWith([](auto& p) { p.setTextFieldPropertiesJson(""); }), E::jsonDecodeFailed()},
        // Two faults: the earlier test decides.
        {"broken bytes with a newer schema",
         join({payloadWith([](auto& p) { p.setSchemaVersion(2); }), hexBytes("08")}), E::malformedPayload()},
        {"newer schema without an id", payloadWith([](auto& p) {
             p.setSchemaVersion(2);
             p.setRecordID("");
         }),
         E::newerSchema(2)},
        {"schema 0 with bad JSON", payloadWith([](auto& p) {
             p.setSchemaVersion(0);
             p.setAppPropertiesJson("x");
         }),
         E::malformedPayload()},
        {"no origin and bad JSON", payloadWith([](auto& p) {
             p.setOriginDeviceID("");
             p.setAppPropertiesJson("x");
         }),
         E::malformedPayload()},
        {"an empty payload", {}, E::malformedPayload()},
    };
    for (const auto& [name, bytes, expected] : cases) {
        try {
            Codec::decodeUserInput(bytes);
            ADD_FAILURE() << name << ": decoded";
        } catch (const SyncPayloadError& error) {
            EXPECT_EQ(error, expected) << name;
            EXPECT_EQ(error.version(), expected.version()) << name;
        }
    }
}

TEST(SyncPayloadCodec, KeyAnnouncementsDecodeWithAnAbsentModelForAnEmptyOne) {
    SyncKeyAnnouncementPayload payload;
    payload.setSchemaVersion(1);
    payload.setKeyID("k");
    payload.setDeviceID("d");
    payload.setCreatedAtMs(-1);
    payload.setUnknownFields(stringField(9, "later"));  // dropped
    EXPECT_EQ(Codec::decodeKeyAnnouncement(payload.serializedBytes()),
              (Codec::KeyAnnouncement{"k", "d", "", std::nullopt, Date{-0.001}}));
    payload.setDeviceName("Mac");
    payload.setDeviceModel("Mac14,2");
    EXPECT_EQ(Codec::decodeKeyAnnouncement(payload.serializedBytes()),
              (Codec::KeyAnnouncement{"k", "d", "Mac", "Mac14,2", Date{-0.001}}));

    using E = SyncPayloadError;
    const std::vector<std::tuple<const char*, std::function<void(SyncKeyAnnouncementPayload&)>, E>> cases = {
        {"schema 0", [](auto& p) { p.setSchemaVersion(0); }, E::malformedPayload()},
        {"schema 2", [](auto& p) { p.setSchemaVersion(2); }, E::newerSchema(2)},
        {"schema 2 without a key id",
         [](auto& p) {
             p.setSchemaVersion(2);
             p.setKeyID("");
         },
         E::newerSchema(2)},
        {"empty key id", [](auto& p) { p.setKeyID(""); }, E::malformedPayload()},
        {"empty device id", [](auto& p) { p.setDeviceID(""); }, E::malformedPayload()},
    };
    for (const auto& [name, change, expected] : cases) {
        auto changed = payload;
        change(changed);
        try {
            Codec::decodeKeyAnnouncement(changed.serializedBytes());
            ADD_FAILURE() << name << ": decoded";
        } catch (const SyncPayloadError& error) {
            EXPECT_EQ(error, expected) << name;
        }
    }
    EXPECT_THROW(Codec::decodeKeyAnnouncement(hexBytes("12 01 FF")), SyncPayloadError);
}

// Random records of what the history holds, from a fixed seed: each encodes and decodes back
// to itself but for what the payload never carries.
TEST(SyncPayloadCodec, RandomRecordsSurviveARoundTrip) {
    std::mt19937_64 random(20240611);
    const std::vector<std::string> pieces = {"a", "Zoë ", "日本語", "\n", "\t", "🙂", "\"quoted\"", "\\", "", "x:y"};
    auto text = [&](int maxPieces) {
        std::string out;
        const int n = static_cast<int>(random() % static_cast<unsigned>(maxPieces + 1));
        for (int i = 0; i < n; ++i) out += pieces[random() % pieces.size()];
        return out;
    };
    auto maybe = [&](int maxPieces) -> std::optional<std::string> {
        if (random() % 3 == 0) return std::nullopt;
        return text(maxPieces);
    };
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        UserInputRecord record;
        record.id = "id-" + std::to_string(i) + text(2);
        const auto ms = static_cast<std::int64_t>(random() % 4000000000000ULL) - 1000000000000LL;
        record.createdAt = Date{static_cast<double>(ms) / 1000.0};
        record.updatedAt = Date{static_cast<double>(ms + static_cast<std::int64_t>(random() % 100000)) / 1000.0};
        if (random() % 2) record.quilletVersion = static_cast<std::int64_t>(random() % 100000) + 1;
        record.appBundleIdentifier = "com." + text(2);
        record.domain = maybe(2);
        record.typingContext = maybe(3);
        record.appProperties.bundleIdentifier = record.appBundleIdentifier;
        record.appProperties.osUsername = maybe(2);
        record.appProperties.name = maybe(2);
        record.appProperties.windowTitle = maybe(4);
        record.appProperties.url = maybe(3);
        record.appProperties.typingContext = record.typingContext;
        record.textFieldProperties.description = maybe(3);
        record.textFieldProperties.title = maybe(2);
        if (random() % 2) record.textFieldProperties.userInputLabels = std::vector<std::string>{text(2), text(2)};
        record.textFieldProperties.language = maybe(1);
        record.screenshotText = maybe(5);
        record.textUpToCursor = text(30);
        record.selectedText = maybe(3);
        record.textAfterCursor = maybe(10);
        record.textLanguage = maybe(1);
        record.propertyBagString = maybe(3);
        record.rev = static_cast<std::int64_t>(random() % 1000) - (random() % 5 == 0 ? 2000 : 0);
        record.originDeviceID = "device-" + std::to_string(random() % 4);
        if (random() % 3 == 0) record.syncUnknownFields = join({stringField(19 + random() % 50, text(3))});

        const bool ocr = random() % 2;
        UserInputRecord expected = record;
        if (!ocr) expected.screenshotText.reset();
        EXPECT_EQ(Codec::decodeUserInput(Codec::encode(record, "fallback", {ocr})), expected);
    }
}

}  // namespace
}  // namespace quillet
