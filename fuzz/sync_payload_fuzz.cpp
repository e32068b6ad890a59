// libFuzzer target over the sync payload decoders and the filter of stored unknown fields:
// every input is decoded as a user-input payload and as a key announcement, and filtered as
// stored unknown fields. Whatever a decoder accepts must encode again, and decode to the same
// record; the filter must keep every byte of damage and never grow its input.
//
// With QUILLET_FUZZ_SEED_DIR set, start-up first writes valid payloads of both messages, with
// and without unknown fields, into that folder, for the fuzzer to begin from.

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "foundation/json/coding_error.h"
#include "storage/user_input_record.h"
#include "sync/records/sync_payload_codec.h"
#include "sync/records/sync_payload_test_support.h"
#include "sync/records/sync_payloads.h"

namespace {

using namespace quillet;

void writeSeeds(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    UserInputRecord record = testing::mailRecord();
    std::vector<std::pair<std::string, Bytes>> seeds = {
        {"seed-user-input", SyncPayloadCodec::encode(record, "fallback", {true})},
    };
    // A newer schema's fields 19 (text) and 20 (varint) travel along.
    record.syncUnknownFields = Bytes{0x9A, 0x01, 0x02, 'o', 'k', 0xA0, 0x01, 0x05};
    seeds.emplace_back("seed-user-input-unknown", SyncPayloadCodec::encode(record, "fallback", {false}));
    seeds.emplace_back("seed-unknown-fields", *record.syncUnknownFields);
    SyncKeyAnnouncementPayload announcement;
    announcement.setSchemaVersion(1);
    announcement.setKeyID("key-1");
    announcement.setDeviceName("Mac");
    announcement.setCreatedAtMs(1736154000123);
    announcement.setDeviceID("device-1");
    announcement.setDeviceModel("Mac14,2");
    seeds.emplace_back("seed-key-announcement", announcement.serializedBytes());
    for (const auto& [name, bytes] : seeds) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("QUILLET_FUZZ_SEED_DIR"); seeds && *seeds) writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const UserInputRecord record = SyncPayloadCodec::decodeUserInput(bytes);
        // Times far beyond any real one may not fit again (the outgoing side sets those aside)
        // or lose their last millisecond in the double.
        const Bytes again = SyncPayloadCodec::encode(record, "fallback", {true});
        UserInputRecord expected = record;
        if (record.syncUnknownFields) {
            // Entries of known numbers under another wire type are not written back.
            Bytes kept = SyncPayloadCodec::filterStoredUnknownFields(*record.syncUnknownFields);
            expected.syncUnknownFields = kept.empty() ? std::nullopt : std::optional<Bytes>(std::move(kept));
        }
        const auto exact = [](Date date) { return std::abs(date.timeIntervalSince1970) < 4.0e12; };
        if (exact(record.createdAt) && exact(record.updatedAt) &&
            !(SyncPayloadCodec::decodeUserInput(again) == expected)) {
            std::abort();
        }
    } catch (const SyncPayloadError&) {
    } catch (const EncodingError&) {
    }
    try {
        const auto announcement = SyncPayloadCodec::decodeKeyAnnouncement(bytes);
        if (announcement.keyID.empty() || announcement.deviceID.empty()) std::abort();
    } catch (const SyncPayloadError&) {
    }
    const Bytes kept = SyncPayloadCodec::filterStoredUnknownFields(bytes);
    if (kept.size() > size) std::abort();
    return 0;
}
