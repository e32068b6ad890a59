// The payload codec on a record with 7,000 characters of typed text, against libprotobuf's own
// serialisation and parse of the same generated message: the difference is the wrapper's cost
// (the property texts, the hand-read entries, the record's fields).
#include <string>

#include "storage/user_input_record.h"
#include "support/bench_main.h"
#include "sync/records/sync_payload_codec.h"
#include "sync/records/sync_payload_test_support.h"
#include "sync/records/sync_payloads.pb.h"

namespace {

using namespace quillet;

UserInputRecord longRecord() {
    UserInputRecord record = testing::mailRecord();
    record.appProperties.windowTitle = "Re: the draft";
    record.textFieldProperties.description = "Message body";
    std::string text;
    while (text.size() < 7000) text += "Thanks for the notes on the draft, I will revise the section and send it. ";
    text.resize(7000);
    record.textUpToCursor = text;
    record.textAfterCursor = "";
    return record;
}

void BM_EncodeRecord(benchmark::State& state) {
    const UserInputRecord record = longRecord();
    for (auto _ : state) benchmark::DoNotOptimize(SyncPayloadCodec::encode(record, "fallback", {false}));
}
BENCHMARK(BM_EncodeRecord)->Unit(benchmark::kMicrosecond);

void BM_DecodeRecord(benchmark::State& state) {
    const Bytes bytes = SyncPayloadCodec::encode(longRecord(), "fallback", {false});
    for (auto _ : state) benchmark::DoNotOptimize(SyncPayloadCodec::decodeUserInput(bytes));
}
BENCHMARK(BM_DecodeRecord)->Unit(benchmark::kMicrosecond);

// The same message filled once, serialised and parsed by libprotobuf alone.
quillet::UserInputPayload generatedMessage() {
    quillet::UserInputPayload message;
    message.ParseFromString([] {
        const Bytes bytes = SyncPayloadCodec::encode(longRecord(), "fallback", {false});
        return std::string(bytes.begin(), bytes.end());
    }());
    return message;
}

void BM_SerializeToString(benchmark::State& state) {
    const quillet::UserInputPayload message = generatedMessage();
    std::string out;
    for (auto _ : state) {
        message.SerializeToString(&out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SerializeToString)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_EncodeRecord, BM_SerializeToString);

void BM_ParseFromString(benchmark::State& state) {
    std::string bytes;
    generatedMessage().SerializeToString(&bytes);
    for (auto _ : state) {
        quillet::UserInputPayload message;
        benchmark::DoNotOptimize(message.ParseFromString(bytes));
    }
}
BENCHMARK(BM_ParseFromString)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_DecodeRecord, BM_ParseFromString);

}  // namespace
