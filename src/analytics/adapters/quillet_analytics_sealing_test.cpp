// The sealed form of the queue, damaged store files, and the store without the service's key.
#include <algorithm>
#include <string>

#include "analytics/adapters/quillet_analytics_test_support.h"
#include "foundation/codecs/base64.h"
#include "foundation/codecs/gzip.h"
#include "foundation/codecs/sealed_data.h"
#include "foundation/codecs/zstd.h"
#include "platform/net/url.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Flags = AnalyticsWrapper::Flags;

// Checks the sealed form from both sides: events are sealed and opened again, and tokens are taken
// apart and rebuilt with one fault each. Small helpers turn text into bytes, seal any plaintext
// under the fixture's key and unpack the JSON inside a token. The later tests put damaged bytes
// where the store file belongs and start an adapter over them, then run one without the service's
// key to see where its events go.
class QuilletAnalyticsSealingTest : public testing::QuilletAnalyticsFixture {
protected:
    // Logged in the order Zeta, Alpha, Mid, so sorting by name visibly changes it. The clock moves
    // 1234 ms after the first event, which gives the other two the same time, ending in .234, and
    // UTC makes the offset 0.
    std::vector<Event> sampleEvents() {
        sim.system().setTimeZone("UTC");
        auto adapter = started(localConfiguration());
        adapter->logEvent("Zeta.last", AnalyticsAttributes{{"count", 3}, {"label", "z"}}, Flags{});
        runtime.advance(1234ms);
        adapter->logEvent("Alpha.first", std::nullopt, Flags{});
        adapter->logEvent("Mid.nested", AnalyticsAttributes{{"list", std::vector<std::int64_t>{1, 2}}, {"ok", true}},
                          Flags{});
        return adapter->queuedEvents();
    }
    static std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
    static Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
    // Seals the bytes as they are, neither compressed nor checked, so a case can put any content
    // behind a valid seal.
    static std::string sealText(std::span<const std::uint8_t> plaintext) { return *aesSealBase64(key(), plaintext); }
    // The JSON inside a sealed form.
    static Bytes innerJSON(const Bytes& sealed) { return Gzip::decompress(*aesOpenBase64(key(), text(sealed))); }
};

TEST_F(QuilletAnalyticsSealingTest, TwoSealsDifferAndOpenToTheSameEventsSortedByName) {
    const auto events = sampleEvents();
    const auto first = Adapter::sealEvents(events, key());
    const auto second = Adapter::sealEvents(events, key());
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second) << "a fresh initialisation vector each time";
    const std::string token = text(*first);
    ASSERT_NE(token.find('.'), std::string::npos);
    // The part before the dot is the initialisation vector: 16 bytes are 24 characters in base64,
    // padding included.
    EXPECT_EQ(token.find('.'), 24u);
    for (const auto& sealed : {*first, *second}) {
        const auto opened = Adapter::openEvents(sealed, key());
        ASSERT_TRUE(opened);
        EXPECT_EQ(names(*opened), (std::vector<std::string>{"Alpha.first", "Mid.nested", "Zeta.last"}));
        for (const Event& e : *opened) {
            // Matched by identifier, because the opened list is in name order and the original in
            // time order.
            const auto original =
                std::find_if(events.begin(), events.end(), [&](const Event& o) { return o.uuid == e.uuid; });
            ASSERT_NE(original, events.end());
            EXPECT_EQ(e, *original) << e.name;
        }
    }
    // Compact JSON, keys sorted, dates with milliseconds, upper-case identifiers.
    const std::string json = text(innerJSON(*first));
    // Shows that the JSON is compact only while no text in the events, metadata included, contains
    // a space.
    EXPECT_EQ(json.find(' '), std::string::npos);
    // "userID" would sort between the offset and "uuid"; these events have none, so the two stand
    // side by side.
    EXPECT_NE(json.find(R"("timestamp":"2025-01-06T09:00:01.234Z","timezoneOffset":0,"uuid":")"), std::string::npos)
        << json;
    EXPECT_NE(json.find(R"({"attributes":{"count":3,"label":"z"},"metadata":{")"), std::string::npos) << json;
    EXPECT_NE(json.find(events[0].uuid.uuidString()), std::string::npos);
}

TEST_F(QuilletAnalyticsSealingTest, MalformedTokensOpenToNothingAndStrayDotsDoNot) {
    const auto events = sampleEvents();
    const std::string token = text(*Adapter::sealEvents(events, key()));
    const std::string iv = token.substr(0, token.find('.'));
    const std::string ciphertext = token.substr(token.find('.') + 1);
    const Bytes json = innerJSON(bytes(token));
    // A changed copy keeps the length valid, so the seal is made without trouble and only opening
    // it fails.
    Bytes otherKey = key();
    otherKey[0] ^= 0xFF;
    Bytes beyondCap = {0x28, 0xB5, 0x2F, 0xFD, 0xE0};
    // Appends 314572800, which is 300 times 2^20, as eight bytes with the lowest first; the case
    // below relies on this being more than decompression accepts.
    for (int i = 0; i < 8; ++i)
        beyondCap.push_back(static_cast<std::uint8_t>(((std::uint64_t{300} << 20) >> (8 * i)) & 0xFF));
    beyondCap.insert(beyondCap.end(), {0x01, 0x00, 0x00});

    struct Case {
        const char* what;
        Bytes sealed;
        bool opens;
    };
    // The failing cases stop at successive stages: splitting, base64, decryption, decompression,
    // JSON and event decoding. Empty parts between dots are ignored, so stray dots do no harm, but
    // exactly two parts with content must remain.
    const Case cases[] = {
        {"as sealed", bytes(token), true},
        {"two dots in a row", bytes(iv + ".." + ciphertext), true},
        {"dots around", bytes("." + iv + "." + ciphertext + "."), true},
        {"zstd inside", bytes(sealText(Zstd::compress(json, 3))), true},
        {"three parts", bytes(token + "." + iv), false},
        {"one part", bytes(iv + ciphertext), false},
        {"second part not base64", bytes(iv + ".!!!!"), false},
        {"ciphertext below a block", bytes(iv + "." + base64Encoded(Bytes(8, 1))), false},
        {"neither gzip nor zstd", bytes(sealText(json)), false},
        {"zstd beyond its cap", bytes(sealText(beyondCap)), false},
        {"gzip of no list", bytes(sealText(Gzip::compress(6, bytes("{}")))), false},
        {"an event without uuid", bytes(sealText(Gzip::compress(6, bytes(R"([{"name":"x"}])")))), false},
        {"not UTF-8", Bytes{0xFF, 0xFE, '.', 'A'}, false},
        {"another key", *Adapter::sealEvents(events, otherKey), false},
        {"empty", Bytes{}, false},
    };
    for (const Case& c : cases) {
        const auto opened = Adapter::openEvents(c.sealed, key());
        EXPECT_EQ(opened.has_value(), c.opens) << c.what;
        if (opened) {
            // A token that opens must give the full list, not just some of its events.
            EXPECT_EQ(opened->size(), events.size()) << c.what;
        }
    }
}

TEST_F(QuilletAnalyticsSealingTest, ADamagedOrForeignStoreGivesAnEmptyQueueAndIsLeftUntilTheNextWrite) {
    const auto events = sampleEvents();
    Bytes otherKey = key();
    // Changes a single bit of the last byte, so the key must be 32 bytes long.
    otherKey[31] ^= 1;
    const std::vector<Bytes> stores = {
        bytes("not a sealed queue"),
        *Adapter::sealEvents(events, otherKey),
        bytes(sealText(bytes("[]x"))),
        Bytes{0xC3, 0x28},
    };
    for (const Bytes& stored : stores) {
        // atomicWrite returns an error, so false means that the file was written.
        ASSERT_FALSE(atomicWrite(storePath(), stored));
        auto adapter = started(localConfiguration());
        EXPECT_TRUE(adapter->queuedEvents().empty());
        // Starting over an unreadable store neither deletes nor rewrites it; only the persist
        // below replaces it.
        EXPECT_EQ(readFile(storePath()), stored) << "left alone";
        adapter->logEvent("After.damage", std::nullopt, Flags{});
        adapter->persistEvents();
        ASSERT_TRUE(storedEvents());
        EXPECT_EQ(names(*storedEvents()), std::vector<std::string>{"After.damage"});
    }
}

TEST_F(QuilletAnalyticsSealingTest, WithoutTheServicesKeyTheQueueIsSealedUnderThisInstallationsAndNothingIsSent) {
    Adapter::Configuration c = localConfiguration();
    c.sealingKey.reset();
    // A proper https address, so the missing key is the one reason left for not sending.
    c.endpoint = URL::string("https://collect.example/v1/events");
    auto adapter = started(c);
    EXPECT_FALSE(adapter->isUploadConfigured());
    // Three ways to set off an upload follow: an event that asks for it, a direct call, and an
    // hour in which a timer could fire. None may reach the network.
    adapter->logEvent("Local.only", std::nullopt, AnalyticsWrapper::Flags::uploadImmediately());
    adapter->uploadIfPossible();
    runtime.advance(1h);
    EXPECT_TRUE(sim.network().requests().empty());

    adapter->persistEvents();
    const auto stored = readFile(storePath());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(Adapter::openEvents(*stored, key())) << "not under the service's key";
    // Called on the adapter without a key argument, this opens the store with the key the adapter
    // itself uses.
    ASSERT_TRUE(adapter->openEvents(*stored));
    // Another adapter of this installation reads it back.
    auto again = started(c);
    EXPECT_EQ(names(again->queuedEvents()), std::vector<std::string>{"Local.only"});

    // An endpoint that would send in the clear to another machine counts as none.
    Adapter::Configuration clear = localConfiguration();
    clear.endpoint = URL::string("http://collect.example/v1/events");
    // The fixture's sealing key is present here, so the endpoint alone decides, and it does so
    // without the adapter being started.
    EXPECT_FALSE(Adapter::make(clear)->isUploadConfigured());
    // Plain http is accepted for the loopback address, as that traffic does not leave the machine.
    clear.endpoint = URL::string("http://127.0.0.1:8080/collect");
    EXPECT_TRUE(Adapter::make(clear)->isUploadConfigured());
}

}  // namespace
}  // namespace quillet
