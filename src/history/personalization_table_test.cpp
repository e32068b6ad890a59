/*
 * Checks personalisation tables from token counts to raised logits: counts become an entry blob or
 * a columnar image, which is compressed, optionally sealed, read back and applied to candidate
 * tokens. Many expectations are exact bytes or numbers worked out by hand, so a change of format,
 * node numbering or arithmetic shows up here. One small set of counts feeds the blob, column and
 * file tests, which is why they agree on node numbers. The settings and loading tests share
 * process-wide state: they run the manual runtime until idle after changing a preference, and
 * clear preferences and the cache folder when they end.
 */
#include "history/personalization_table.h"

#include <gtest/gtest.h>
#include <llama.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <thread>

#include "diagnostics/logging/diagnostic_capture.h"
#include "foundation/codecs/sealed_data.h"
#include "foundation/codecs/zstd.h"
#include "history/history_preference_keys.h"
#include "history/history_settings.h"
#include "models/model_repository.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/security/keychain.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/outside_preference_policy.h"
#include "runtime/model.h"
#include "runtime/model_metadata.h"
#include "runtime/tokenizer.h"
#include "storage/storage_test_support.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using Tokens = std::vector<std::int32_t>;

// Little-endian byte writers for hand-made blobs.
struct Writer {
    Bytes out;
    // The integer writers all end up here, low byte first, so the result is the same on any host:
    // u16(0x1234) appends 34, then 12. Returning *this lets a blob be written as one chain that
    // ends in .out.
    Writer& u8(std::uint8_t v) {
        out.push_back(v);
        return *this;
    }
    Writer& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
    Writer& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16)); }
    // The cast keeps the two's-complement bits, so a token of -1 is stored as four FF bytes. The
    // cases with negative ids depend on this.
    Writer& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    // Appends the raw characters with neither a length nor a terminator, as the four-byte magics
    // need.
    Writer& text(std::string_view s) {
        out.insert(out.end(), s.begin(), s.end());
        return *this;
    }
    // Twelve bytes: magic, format version and highest context length. The order is not checked, so
    // tests can ask for 0 or 11.
    Writer& blobHeader(std::uint32_t maxOrder = 5) { return text("FRBI").u32(2).u32(maxOrder); }
    // One entry: context (oldest first), then (token, count) pairs.
    Writer& entry(const Tokens& context, std::initializer_list<std::pair<std::int32_t, std::uint16_t>> pairs) {
        // The length byte stands where the closing 0xFF may stand instead, so this one byte tells
        // an entry from the end. The entry [5, 7] -> {1: 2} takes 1 + 2 * 4 + 2 + 6 = 17 bytes.
        // The length is not compared with the header's order, which lets a test write a context
        // that is too long.
        u8(static_cast<std::uint8_t>(context.size()));
        for (const auto t : context) i32(t);
        u16(static_cast<std::uint16_t>(pairs.size()));
        for (const auto& [t, c] : pairs) i32(t).u16(c);
        return *this;
    }
};

// With the defaults, ids 0 to 999 are valid and a context seen once is kept. The result is empty
// when the blob is refused, so tests assert it before looking inside.
std::optional<NB::Columns> build(const Bytes& blob, std::int32_t vocabularySize = 1000, std::int64_t minimumTotal = 1) {
    return NB::buildFromEntryBlob(blob, vocabularySize, minimumTotal, NB::defaultSmoothing, NB::defaultFloor,
                                  NB::defaultLogFloor());
}

// Widening a half float to a float is exact, so tests may compare with EXPECT_EQ. Between 16 and
// 32 a half float moves in steps of 1/64; 23.03125 is 1474/64.
float adj(Float16 h) { return h.toFloat(); }

// [7] -> {5: 3, 9: 1}, [5, 7] -> {1: 2}, [3] -> {2: 1}.
NB::Counts sampleCounts() {
    // The outer key is the context length and has to match the size of the inner key. [7] and [5,
    // 7] end in the same token on purpose: they share a path once the tree is built.
    NB::Counts counts;
    counts[1][{7}] = {{5, 3}, {9, 1}};
    counts[1][{3}] = {{2, 1}};
    counts[2][{5, 7}] = {{1, 2}};
    return counts;
}

// The number of continuations sorts first and the continuation tokens next, so [5, 7] comes out
// ahead of the shorter [3]. Comparing whole byte strings pins the field widths along with the
// order.
TEST(NBEntryBlobTest, ExactBytesInStorageOrder) {
    const Bytes expected = Writer()
                               .blobHeader(5)
                               // One continuation before two; among those, continuation 1 before 2.
                               .entry({5, 7}, {{1, 2}})
                               .entry({3}, {{2, 1}})
                               .entry({7}, {{5, 3}, {9, 1}})
                               .u8(0xFF)
                               .out;
    EXPECT_EQ(NB::entryBlob(sampleCounts(), 5), expected);

    // Same continuations: the context's last token, then the whole context, decides.
    NB::Counts tie;
    // [2, 6] and [9, 6] end in 6 and so come before [8], although they are longer; between the
    // two, 2 sorts before 9.
    tie[1][{8}] = {{4, 1}};
    tie[2][{9, 6}] = {{4, 1}};
    tie[2][{2, 6}] = {{4, 1}};
    EXPECT_EQ(NB::entryBlob(tie, 2),
              Writer().blobHeader(2).entry({2, 6}, {{4, 1}}).entry({9, 6}, {{4, 1}}).entry({8}, {{4, 1}}).u8(0xFF).out);
}

// The count field has 16 bits. Cutting 70000 down to them would leave 70000 - 65536 = 4464 and
// make a frequent token look rare, hence the maximum.
TEST(NBEntryBlobTest, CountsAboveSixteenBitsAreWrittenAsTheMaximum) {
    NB::Counts counts;
    counts[1][{4}] = {{6, 70000}};
    EXPECT_EQ(NB::entryBlob(counts, 1), Writer().blobHeader(1).entry({4}, {{6, 65535}}).u8(0xFF).out);
}

// A header with no entries and no closing byte is a valid blob, not a refused one: it gives a tree
// with just the root.
TEST(NBBuildTest, ARootOnlyBlobOfTwelveBytes) {
    const auto columns = build(Writer().blobHeader().out);
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->nodeLen, (std::vector<std::uint16_t>{0}));
    // There is one more edge start than there are nodes, so the last node's range also has an end
    // to read.
    EXPECT_EQ(columns->edgeStart, (std::vector<std::uint32_t>{0, 0}));
    EXPECT_TRUE(columns->edgeToken.empty());
    EXPECT_TRUE(columns->multiTok.empty());
    EXPECT_EQ(columns->maxOrder, 5);
}

TEST(NBBuildTest, SharedPathsAreNumberedBreadthFirstAndAdjustmentsFollowTheShares) {
    const auto columns = build(NB::entryBlob(sampleCounts(), 5));
    ASSERT_TRUE(columns);
    // Root edges 3 and 7 (nodes 1 and 2); node 2 ([7]) has edge 5 to node 3 ([5, 7]).
    EXPECT_EQ(columns->edgeToken, (Tokens{3, 7, 5}));
    EXPECT_EQ(columns->edgeChild, (std::vector<std::uint32_t>{1, 2, 3}));
    // The edges of node n run from edgeStart[n] up to, not including, edgeStart[n + 1]. The root
    // has edges 0 and 1, node 2 has edge 2, and nodes 1 and 3 have empty ranges (2 to 2 and 3 to
    // 3).
    EXPECT_EQ(columns->edgeStart, (std::vector<std::uint32_t>{0, 2, 2, 3, 3}));
    // This is the number of continuations of a node, not its depth: node 2 is [7] with two of
    // them, node 3 is [5, 7] with one.
    EXPECT_EQ(columns->nodeLen, (std::vector<std::uint16_t>{0, 1, 2, 1}));
    // Single continuations inline at the full adjustment, whatever their count.
    EXPECT_EQ(columns->inlineTok[1], 2);
    EXPECT_EQ(adj(columns->inlineAdj[1]), 23.03125f);
    EXPECT_EQ(columns->inlineTok[3], 1);
    EXPECT_EQ(adj(columns->inlineAdj[3]), 23.03125f);
    // Counts 3 and 1 in the multi columns.
    EXPECT_EQ(columns->inlineTok[2], 0);
    // For a node with several continuations the inline token is not a token but the position where
    // its run in the multi columns starts; here that is 0, and the run is nodeLen[2] = 2 long.
    EXPECT_EQ(columns->multiTok, (Tokens{5, 9}));
    // The shares are 3/4 and 1/4. The two adjustments differ by 1.09375, which is ln 3 (about
    // 1.0986) at the half float's steps of 1/64.
    EXPECT_EQ(adj(columns->multiAdj[0]), 22.734375f);
    EXPECT_EQ(adj(columns->multiAdj[1]), 21.640625f);
}

TEST(NBBuildTest, TheSmallestPathIsNumberedInOrder) {
    NB::Counts counts;
    counts[1][{7}] = {{1, 1}};
    counts[2][{5, 7}] = {{2, 1}};
    const auto columns = build(NB::entryBlob(counts, 2));
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->edgeToken, (Tokens{7, 5}));
    EXPECT_EQ(columns->edgeChild, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(columns->edgeStart, (std::vector<std::uint32_t>{0, 1, 2, 2}));
    // The root has no continuation and keeps 0 in its slot, so an inline token means something
    // only together with a nodeLen above 0.
    EXPECT_EQ(columns->inlineTok, (Tokens{0, 1, 2}));
}

TEST(NBBuildTest, BlobsThatAreRefusedOrPartlyUsed) {
    struct Case {
        const char* what;
        Bytes blob;
        std::optional<std::size_t> contexts;  // none: refused
        // The last case alone raises this. With a minimum of 2, [1] with a total of 1 is dropped
        // and [3] with a total of 2 stays, which leaves one context.
        std::int64_t minimumTotal = 1;
    };
    // Two outcomes have to stay apart. Broken structure, such as an order outside 1 to 10 or a
    // length byte or pair count that promises more than follows, refuses the whole blob. An id
    // outside the vocabulary costs no more than its own pair or entry, because the rest can still
    // be used.
    const Case cases[] = {
        {"too short", Writer().text("FRBI").u32(2).out, std::nullopt},
        {"wrong magic", Writer().text("FRBX").u32(2).u32(5).out, std::nullopt},
        {"wrong version", Writer().text("FRBI").u32(3).u32(5).out, std::nullopt},
        {"order 0", Writer().blobHeader(0).out, std::nullopt},
        {"order 11", Writer().blobHeader(11).out, std::nullopt},
        {"a context length of 0", Writer().blobHeader().entry({1}, {{2, 1}}).u8(0).out, std::nullopt},
        {"a context longer than the order", Writer().blobHeader(1).entry({1, 2}, {{3, 1}}).out, std::nullopt},
        {"cut inside the context", Writer().blobHeader().u8(2).i32(1).out, std::nullopt},
        {"cut inside the pairs", Writer().blobHeader().u8(1).i32(1).u16(2).i32(3).u16(1).out, std::nullopt},
        {"no closing byte is read to the end", Writer().blobHeader().entry({1}, {{2, 1}}).out, 1},
        {"bytes after the closing byte are ignored", Writer().blobHeader().entry({1}, {{2, 1}}).u8(0xFF).u8(0).out, 1},
        {"a negative context token drops its entry",
         Writer().blobHeader().entry({-1}, {{2, 1}}).entry({1}, {{2, 1}}).out, 1},
        {"a context token past the vocabulary drops its entry",
         Writer().blobHeader().entry({1000}, {{2, 1}}).entry({1}, {{2, 1}}).out, 1},
        {"an entry without a kept continuation is dropped", Writer().blobHeader().entry({1}, {{1000, 5}, {-3, 2}}).out,
         0},
        {"below the minimum total", Writer().blobHeader().entry({1}, {{2, 1}}).entry({3}, {{4, 2}}).out, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto columns = build(c.blob, 1000, c.minimumTotal);
        if (!c.contexts) {
            EXPECT_FALSE(columns);
            continue;
        }
        ASSERT_TRUE(columns);
        // Zero contexts is a valid result here and differs from a refusal: the blob was well
        // formed but nothing in it was kept.
        EXPECT_EQ(NB::installColumns(*columns)->nodesWithContinuations(), *c.contexts);
    }
}

TEST(NBBuildTest, ADroppedContinuationDoesNotCountTowardsTheTotal) {
    // 1 of 2 kept: alone, so the full adjustment; with the dropped one counted it would be a half.
    const auto columns = build(Writer().blobHeader().entry({1}, {{2, 1}, {5000, 1}}).out);
    ASSERT_TRUE(columns);
    // Node 1 is stored as a single continuation, so its adjustment is in the inline column; had
    // 5000 been kept, both would be in the multi columns.
    EXPECT_EQ(columns->nodeLen[1], 1);
    EXPECT_EQ(adj(columns->inlineAdj[1]), 23.03125f);
}

// ---- The columnar image ----------------------------------------------------------------------

Bytes sampleImage() { return NB::columnarImage(*build(NB::entryBlob(sampleCounts(), 5))); }

// Overwrites four bytes in place, low byte first, at a byte position and not an element index. The
// caller must leave four bytes of room; nothing is checked or grown.
void setU32(Bytes& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t getU32(const Bytes& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return v;
}
// The header's directory starts at byte 24 and holds an offset and a length, four bytes each, for
// every column. Column 1 therefore has its offset at byte 32 and its length at byte 36.
std::size_t columnOffset(const Bytes& image, NB::ZeroParseColumn k) {
    return getU32(image, 24 + 8 * static_cast<std::size_t>(k));
}

TEST(NBColumnsTest, TheImageRoundTripsWithAlignedColumns) {
    const auto columns = build(NB::entryBlob(sampleCounts(), 5));
    const Bytes image = NB::columnarImage(*columns);
    EXPECT_EQ(NB::readMagic(image), NB::magicColumns);
    // The eight directory entries end at 24 + 8 * 8 = 88, so the first column follows the header
    // without a gap.
    EXPECT_EQ(columnOffset(image, NB::ZeroParseColumn::edgeToken), 88u);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(columnOffset(image, static_cast<NB::ZeroParseColumn>(k)) % 8, 0u) << k;
    EXPECT_EQ(NB::parseColumns(image, 1000), columns);
    // A slice of a larger buffer reads the same.
    Bytes padded(3, 0xAA);
    // Three leading bytes move the image off its alignment in memory. Offsets count from the start
    // of the span, not of the buffer, and values must be readable from an address that is not
    // aligned.
    padded.insert(padded.end(), image.begin(), image.end());
    EXPECT_EQ(NB::parseColumns(std::span(padded).subspan(3), 1000), columns);
}

TEST(NBColumnsTest, EveryParserRejection) {
    using C = NB::ZeroParseColumn;
    // These two give the place of a directory field, to damage the directory itself; columnOffset
    // gives the value stored there, to damage the column's data.
    const auto offsetAt = [](C k) { return 24 + 8 * static_cast<std::size_t>(k); };
    const auto lengthAt = [](C k) { return 28 + 8 * static_cast<std::size_t>(k); };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        // Two cases leave the image alone and shrink the vocabulary. At 2 the inline token 2 no
        // longer fits; at 9 the multi token 9 does not, while the sample's other ids are all below
        // 9.
        std::int32_t vocabularySize = 1000;
    };
    // The values are chosen against the sample image, which has four nodes and two multi entries.
    // A child of 4 is one past the last node, and an edge start of 3 at node 1 is followed by 2.
    // Byte 8 of the inline tokens belongs to node 2, whose run of two would end at 3 if it started
    // at 1. Changing the sample counts means working these out again.
    const Case cases[] = {
        {"wrong magic", [](Bytes& b) { b[0] = 'X'; }},
        {"wrong version", [](Bytes& b) { setU32(b, 4, 2); }},
        {"order 0", [](Bytes& b) { setU32(b, 8, 0); }},
        {"order 11", [](Bytes& b) { setU32(b, 8, 11); }},
        {"a column offset below 88", [&](Bytes& b) { setU32(b, offsetAt(C::nodeLen), 80); }},
        {"a column offset past the end", [&](Bytes& b) { setU32(b, offsetAt(C::multiAdj), b.size() + 8); }},
        {"a column running past the end", [&](Bytes& b) { setU32(b, lengthAt(C::multiAdj), 64); }},
        {"a length that is no multiple of the element size", [&](Bytes& b) { setU32(b, lengthAt(C::edgeToken), 10); }},
        {"a node count that disagrees", [](Bytes& b) { setU32(b, 12, 5); }},
        {"a multi count that disagrees", [](Bytes& b) { setU32(b, 16, 3); }},
        {"edge tokens not ascending",
         [&](Bytes& b) { setU32(b, columnOffset(b, C::edgeToken), 8); }},  // root edges 8, 7
        {"an edge to the root", [&](Bytes& b) { setU32(b, columnOffset(b, C::edgeChild), 0); }},
        {"an edge past the last node", [&](Bytes& b) { setU32(b, columnOffset(b, C::edgeChild), 4); }},
        {"edge starts that decrease", [&](Bytes& b) { setU32(b, columnOffset(b, C::edgeStart) + 4, 3); }},
        {"an inline token past the vocabulary", [](Bytes&) {}, 2},
        {"a multi token past the vocabulary", [](Bytes&) {}, 9},
        {"a negative multi start",
         [&](Bytes& b) { setU32(b, columnOffset(b, C::inlineTok) + 8, static_cast<std::uint32_t>(-1)); }},
        {"a multi range past the column", [&](Bytes& b) { setU32(b, columnOffset(b, C::inlineTok) + 8, 1); }},
        {"a negative multi token",
         [&](Bytes& b) { setU32(b, columnOffset(b, C::multiTok), static_cast<std::uint32_t>(-5)); }},
        {"an adjustment that is not a number",
         [&](Bytes& b) {
             const std::size_t at = columnOffset(b, C::multiAdj);
             // The low byte comes first, so this is the half float 0x7E00, which is a NaN. Added
             // to a logit it would turn the logit into a NaN too.
             b[at] = 0x00, b[at + 1] = 0x7E;
         }},
    };
    // The untouched image has to parse first; otherwise the rejections below would pass without
    // proving anything.
    ASSERT_TRUE(NB::parseColumns(sampleImage(), 1000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh image for each case, so that one case's damage does not carry over into the
        // next.
        Bytes image = sampleImage();
        c.change(image);
        EXPECT_FALSE(NB::parseColumns(image, c.vocabularySize));
    }
}

// ---- Table files -----------------------------------------------------------------------------

Bytes keyOf(std::uint8_t fill) { return Bytes(32, fill); }

class NBTableFileTest : public ::testing::Test {
protected:
    fs::path writeFile(const Bytes& bytes) {
        const fs::path file = dir_.path() / "table";
        // The stream is a temporary and closes at the end of the statement, so the bytes are in
        // the file before it is used.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return file;
    }
    // The reader gets its content from the bytes and needs the path to remove a file that fails.
    // The path stays in file_ so that the test can look afterwards whether the file is still
    // there.
    std::shared_ptr<const NB> read(const Bytes& bytes, const std::optional<Bytes>& key) {
        file_ = writeFile(bytes);
        return NB::readTableFile(bytes, key, 1000, 1, file_);
    }
    testing::TempDir dir_;
    fs::path file_;
};

TEST_F(NBTableFileTest, SealedAndPlainFilesAreReadBackAndBadOnesRemoved) {
    const auto counts = sampleCounts();
    // The same counts are stored twice, with and without a key. Without one, the file is the bare
    // zstd frame around the columnar image; with one, it starts with the sealed magic.
    const Bytes sealed = *NB::encodeEntryBlob(counts, 5, keyOf(7), 3);
    const Bytes plain = *NB::encodeEntryBlob(counts, 5, std::nullopt, 3);
    ASSERT_EQ(NB::readMagic(sealed), NB::magicSealed);
    ASSERT_TRUE(Zstd::isFrame(plain));
    const Bytes image = Zstd::decompress(plain);
    // Sealed correctly and with the right key, but around an image that was never compressed.
    // Opening it succeeds, so the case reaches the check that comes after decryption.
    const Bytes notAFrame = *aesSeal(keyOf(7), image);
    Bytes sealedRaw = Writer().text("FEBI").out;
    sealedRaw.insert(sealedRaw.end(), notAFrame.begin(), notAFrame.end());
    // A frame that declares more than the codec accepts.
    const Bytes oversized = Writer().u8(0x28).u8(0xB5).u8(0x2F).u8(0xFD).u8(0xE0).u32(0).u32(1).u32(0).out;
    Bytes corruptFrame = plain;
    // Without its last four bytes the frame still starts like a valid one, so it is recognised as
    // a frame and fails when it is unpacked.
    corruptFrame.resize(corruptFrame.size() - 4);

    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<Bytes> key;
        bool loads;
    };
    // A key at hand does not make sealing compulsory: plain frames, images and blobs load as well.
    // A sealed file fails alike with no key and with the wrong one.
    const Case cases[] = {
        {"sealed, with its key", sealed, keyOf(7), true},
        {"sealed, without a key", sealed, std::nullopt, false},
        {"sealed under another key", sealed, keyOf(8), false},
        {"sealed content that is no zstd frame", sealedRaw, keyOf(7), false},
        {"a plain frame, with a key at hand", plain, keyOf(7), true},
        {"a plain frame", plain, std::nullopt, true},
        {"a raw columnar image", image, std::nullopt, true},
        {"a raw entry blob", NB::entryBlob(counts, 5), std::nullopt, true},
        {"three bytes", Bytes{'F', 'E', 'B'}, std::nullopt, false},
        {"eleven bytes", Writer().text("FRBI").u32(2).text("abc").out, std::nullopt, false},
        {"a columnar header cut short", Writer().text("BPZI").u32(3).u32(5).u32(1).u32(0).out, std::nullopt, false},
        {"a frame above the size cap", oversized, std::nullopt, false},
        {"a frame cut short", corruptFrame, std::nullopt, false},
        {"a blob of order 11", Zstd::compress(Writer().blobHeader(11).u8(0xFF).out, 3), std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto table = read(c.bytes, c.key);
        EXPECT_EQ(static_cast<bool>(table), c.loads);
        // Loading and staying on disk go together: a table that cannot be used is removed,
        // including a sealed one that was refused just for want of its key.
        EXPECT_EQ(fs::exists(file_), c.loads);
        if (table) {
            EXPECT_EQ(table->nodesWithContinuations(), 3u);
        }
    }
}

TEST_F(NBTableFileTest, OutOfRangeTokensDropOnlyTheirOwnEntry) {
    NB::Counts counts = sampleCounts();
    counts[1][{2000}] = {{1, 1}};  // another vocabulary's context
    // One pair of this entry is outside the vocabulary and one is inside. In the blob the entry
    // survives with token 6 alone.
    counts[1][{4}] = {{3000, 1}, {6, 1}};
    // Encoded for any vocabulary; read for one of 1,000 tokens.
    const auto table = read(*NB::encodeEntryBlob(counts, 5, std::nullopt, 3), std::nullopt);
    // The columnar image holds the out-of-range ids and is refused as a whole ...
    EXPECT_FALSE(table);
    // ... while the entry blob drops only what does not fit.
    const auto fromBlob = read(Zstd::compress(NB::entryBlob(counts, 5), 3), std::nullopt);
    ASSERT_TRUE(fromBlob);
    // The three sample contexts and [4]; the context [2000] is gone.
    EXPECT_EQ(fromBlob->nodesWithContinuations(), 4u);
}

// The columnar image takes orders 1 to 10, so at 11 the encoder compresses the entry blob instead.
// The other calls show that an unusable argument gives an empty result and not an exception.
TEST(NBEncodeTest, AnOrderAboveTenStoresTheBlobAndAKeyOfABadLengthFails) {
    NB::Counts counts;
    counts[1][{1}] = {{2, 1}};
    const auto bytes = NB::encodeEntryBlob(counts, 11, std::nullopt, 3);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(NB::readMagic(Zstd::decompress(*bytes)), NB::magicEntryBlob);
    // Parentheses, not braces: five bytes of value 1, which is no AES key length.
    EXPECT_FALSE(NB::encodeEntryBlob(counts, 5, Bytes(5, 1), 3));
    // zstd's highest level is 22, so 99 is refused.
    EXPECT_FALSE(NB::encodeEntryBlob(counts, 5, std::nullopt, 99));
    EXPECT_FALSE(NB::encodeEntryBlob(counts, 0, std::nullopt, 3));
}

// A piece's position in the list is its token id. Leading whitespace is skipped, then at least one
// character must follow and all must be letters, in any script. Hence ids 5 and 7 count, while the
// comma, the digits, the space inside "a b", and the blank, empty and absent pieces do not.
TEST(NBWordTokensTest, LettersAfterLeadingWhitespaceOnly) {
    const std::vector<std::optional<std::string>> pieces = {
        " hello", "hello,", "   ", "", std::nullopt, "Straße", " 42", "\xC3\xA9t\xC3\xA9", "\thi", "a b",
    };
    EXPECT_EQ(NB::wordTokenIDs(pieces), (std::set<std::int32_t>{0, 5, 7, 8}));
}

// ---- Applying --------------------------------------------------------------------------------

std::vector<llama_token_data> candidates(std::size_t count) {
    // Ids equal positions and logits start at 0, so after a call array[t].logit is exactly the
    // boost that token t received.
    std::vector<llama_token_data> array(count);
    for (std::size_t i = 0; i < count; ++i) array[i] = {static_cast<std::int32_t>(i), 0.0f, 0.0f};
    return array;
}

std::shared_ptr<const NB> tableOf(const NB::Counts& counts, std::int64_t maxOrder = 5) {
    // The vocabulary is set far above the ids used in these tests, so that none of them is dropped
    // while the table is built.
    return NB::installColumns(*build(NB::entryBlob(counts, maxOrder), 1 << 30));
}

// The debug level is read at every call, through its observer.
class NBApplyTest : public ::testing::Test {
protected:
    ManualRuntime runtime_;
};

TEST_F(NBApplyTest, TheWorkedExample) {
    NB::Counts counts;
    counts[3][{11, 12, 13}] = {{5, 3}, {9, 1}};
    counts[3][{21, 22, 23}] = {{6, 4}};
    const auto table = tableOf(counts);
    // Standard: base scale 0.06, margin 2, steepness 1, order scale 0.5.
    auto array = candidates(20);
    // The walk goes back from 13 over 12 to 11 and stops at 1, which has no edge: depth 3, order
    // factor 0.5 * 2 + 1 = 2. The adjustments 22.734375 and 21.640625 are 1.09375 apart, so the
    // confidence is 1 / (1 + e^(2 - 1.09375)), about 0.288. Token 5 gets 0.06 * 2 * 0.288 *
    // 22.734, about 0.785.
    table->applyAdjustments(Tokens{1, 11, 12, 13}, array.data(), array.size(), nullptr, 0.06f, 2, 1, 0.5f);
    EXPECT_NEAR(array[5].logit, 0.785, 0.001);
    EXPECT_NEAR(array[9].logit, 0.747, 0.001);
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (i != 5 && i != 9) {
            EXPECT_EQ(array[i].logit, 0.0f) << i;
        }
    }
    auto single = candidates(20);
    // A single continuation has no rival, so its confidence is 1 despite the margin of 2: 0.06 * 2
    // * 23.03125, about 2.76.
    table->applyAdjustments(Tokens{21, 22, 23}, single.data(), single.size(), nullptr, 0.06f, 2, 1, 0.5f);
    EXPECT_NEAR(single[6].logit, 2.76, 0.01);
}

TEST_F(NBApplyTest, TheDeepestNodeWithContinuationsIsUsed) {
    struct Case {
        const char* what;
        bool longerHasContinuations;
        Tokens context;
        std::int32_t raised;  // -1: nothing
        float boost;          // at base scale 1, order scale 1, one continuation (23.03125)
    };
    // With an order scale of 1 the order factor equals the depth, so depth 2 doubles the boost.
    // The walk starts at the last token; when that has no edge, the tokens before it do not help.
    const Case cases[] = {
        {"[4, 7] at depth 2", true, {9, 4, 7}, 2, 2 * 23.03125f},
        {"[4, 7] only a path: [7] at depth 1", false, {9, 4, 7}, 1, 23.03125f},
        {"the last token has no edge", true, {4, 7, 9}, -1, 0},
        {"an empty context", true, {}, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NB::Counts counts;
        counts[1][{7}] = {{1, 1}};
        if (c.longerHasContinuations) {
            counts[2][{4, 7}] = {{2, 1}};
        } else {
            // This makes [4, 7] a node on the way to [3, 4, 7] without continuations of its own.
            // The context has 9 where the path needs 3, so the walk ends there and the result has
            // to come from [7].
            counts[3][{3, 4, 7}] = {{3, 1}};
        }
        auto array = candidates(10);
        tableOf(counts)->applyAdjustments(c.context, array.data(), array.size(), nullptr, 1, 2, 1, 1);
        for (std::size_t i = 0; i < array.size(); ++i) {
            EXPECT_EQ(array[i].logit, static_cast<std::int32_t>(i) == c.raised ? c.boost : 0.0f) << i;
        }
    }
}

TEST_F(NBApplyTest, ConfidenceFromTheMarginBetweenTheTwoBest) {
    NB::Counts counts;
    counts[1][{7}] = {{1, 2}, {2, 2}};  // equal adjustments
    const auto table = tableOf(counts);
    // Read from the table and not written out, since the test is about the confidence that
    // multiplies it.
    const float each = adj(table->columns().multiAdj[0]);
    struct Case {
        float margin;
        float confidence;
    };
    // The gap between the two best is 0 here. A margin of 2 gives 1 / (1 + e^2), about 0.119. A
    // margin of 0 gives 1, not the 0.5 of the formula: zero or less switches the confidence off.
    for (const auto& c : {Case{2, 1 / (1 + std::exp(2.0f))}, Case{0, 1}, Case{-1, 1}}) {
        SCOPED_TRACE(c.margin);
        auto array = candidates(4);
        table->applyAdjustments(Tokens{7}, array.data(), array.size(), nullptr, 1, c.margin, 1, 0.5f);
        EXPECT_NEAR(array[1].logit, c.confidence * each, 1e-4);
        EXPECT_EQ(array[1].logit, array[2].logit);
    }
    EXPECT_NEAR(1 / (1 + std::exp(2.0f)), 0.119, 0.001);
}

TEST_F(NBApplyTest, TokensOutsideTheCandidatesAreSkippedAndOrderScalesTheBoost) {
    NB::Counts counts;
    counts[1][{7}] = {{3, 1}, {500, 1}};
    counts[5][{1, 2, 3, 4, 5}] = {{2, 1}};
    const auto table = tableOf(counts);
    auto array = candidates(10);
    // Token 500 is beyond the ten candidates and has to be passed over without touching memory
    // past the array. The margin of 0 keeps the confidence at 1, so the two equal shares do not
    // hold token 3 down.
    table->applyAdjustments(Tokens{7}, array.data(), array.size(), nullptr, 1, 0, 1, 0.5f);
    EXPECT_GT(array[3].logit, 0.0f);
    // Max at depth 5: order factor 0.75 * 4 + 1 = 4.
    auto deep = candidates(10);
    table->applyAdjustments(Tokens{1, 2, 3, 4, 5}, deep.data(), deep.size(), nullptr, 0.08f, 3, 0.5f, 0.75f);
    EXPECT_NEAR(deep[2].logit, 4 * 0.08f * 23.03125f, 1e-4);
}

TEST_F(NBApplyTest, ManyThreadsReadOneTable) {
    NB::Counts counts;
    // The context [9, 10] used below comes from t = 9, so token 11 has the count of 3 and is the
    // one to watch.
    for (std::int32_t t = 0; t < 50; ++t) counts[2][{t, t + 1}] = {{t + 2, 3}, {t + 3, 1}};
    const auto table = tableOf(counts);
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<float> raised(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto array = candidates(64);
            // The latch lets the threads go together, so that their reads overlap. Each has its
            // own candidates and its own slot in raised; the table is the one thing they share.
            start.arrive_and_wait();
            for (int round = 0; round < 200; ++round) {
                table->applyAdjustments(Tokens{9, 10}, array.data(), array.size(), nullptr, 0.06f, 2, 1, 0.5f);
            }
            raised[i] = array[11].logit;
        });
    }
    for (auto& t : threads) t.join();
    // Exact equality is fair, as each thread does the same additions in the same order. The slots
    // are read after the joins, when no thread writes any more.
    for (int i = 1; i < kThreads; ++i) EXPECT_EQ(raised[i], raised[0]);
    EXPECT_GT(raised[0], 0.0f);
}

TEST(PersonalizationStrengthTest, TheAdjustmentParametersOfEachStrength) {
    using P = PersonalizationStrength::AdjustmentParameters;
    // The fields are base scale, margin, steepness and order scale. Max differs from strong in the
    // order scale alone, so it is stronger just for contexts deeper than one token.
    const std::pair<PersonalizationStrength, P> cases[] = {
        {PersonalizationStrength::off, {0, 2, 1, 0.5f}},
        {PersonalizationStrength::subtle, {0.02f, 2, 1, 0.5f}},
        {PersonalizationStrength::light, {0.04f, 2, 1, 0.5f}},
        {PersonalizationStrength::standard, {0.06f, 2, 1, 0.5f}},
        {PersonalizationStrength::strong, {0.08f, 3, 0.5f, 0.5f}},
        {PersonalizationStrength::max, {0.08f, 3, 0.5f, 0.75f}},
    };
    for (const auto& [strength, parameters] : cases) {
        EXPECT_EQ(strength.adjustmentParameters(), parameters) << strength.rawValue();
    }
    // An override replaces its own field; an empty one keeps the strength's value, here the margin
    // 2 and the order scale 0.5.
    EXPECT_EQ(PersonalizationStrength(PersonalizationStrength::light)
                  .adjustmentParameters(0.5, std::nullopt, 4, std::nullopt),
              (P{0.5f, 2, 4, 0.5f}));
}

// ---- Settings and loading --------------------------------------------------------------------

class NBSettingsTest : public ::testing::Test {
protected:
    // The preferences belong to the process and outlive the test, so a value left behind would
    // change the tests that follow. A test that sets another key has to add it to this list.
    void TearDown() override {
        for (auto key : {HistoryPreferenceKeys::personalizationStrength, HistoryPreferenceKeys::baseScaleOverride,
                         HistoryPreferenceKeys::marginOverride, HistoryPreferenceKeys::tableNameOverride}) {
            store().removeValue(key);
        }
        runtime_.runUntilIdle();
    }
    static const MainAppPreferences& store() { return MainAppPreferences::sharedInstance(); }
    // To be called after setting a preference and before reading what depends on it, so that
    // pending work on the manual runtime has run.
    void settle() { runtime_.runUntilIdle(); }
    ManualRuntime runtime_;
};

TEST_F(NBSettingsTest, WhenPersonalisationApplies) {
    struct Case {
        const char* what;
        bool history;
        std::optional<std::int64_t> strength;
        std::optional<double> baseScale;
        std::optional<float> expectedBaseScale;
    };
    // An override replaces the strength's base scale before the check, so 0.5 turns
    // personalisation on over a strength of off. A scale of 0 or less gives no parameters at all,
    // whichever of the two it came from.
    const Case cases[] = {
        {"history off", false, std::nullopt, std::nullopt, std::nullopt},
        {"the default, strong", true, std::nullopt, std::nullopt, 0.08f},
        {"strength off", true, 0, std::nullopt, std::nullopt},
        {"an unknown raw value counts as strong", true, 35, std::nullopt, 0.08f},
        {"a base-scale override over off", true, 0, 0.5, 0.5f},
        {"a base-scale override of 0", true, 30, 0.0, std::nullopt},
        {"a negative base-scale override", true, 30, -1.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store().setInt(c.strength, HistoryPreferenceKeys::personalizationStrength);
        store().setDouble(c.baseScale, HistoryPreferenceKeys::baseScaleOverride);
        settle();
        const auto parameters = HistorySettings::activeAdjustmentParameters(c.history);
        // A fatal check, since the expected value is dereferenced below whenever there are
        // parameters.
        ASSERT_EQ(parameters.has_value(), c.expectedBaseScale.has_value());
        if (parameters) {
            EXPECT_EQ(parameters->baseScale, *c.expectedBaseScale);
        }
    }
}

TEST_F(NBSettingsTest, TheFolderOverrideAcceptsOnePlainFolderName) {
    const std::pair<const char*, std::string> cases[] = {
        {"my-table", "my-table"},
        {"a.b", "a.b"},
        {"..", ""},
        {".", ""},
        {"../x", ""},
        {"a/b", ""},
        {"/abs", ""},
        {"", ""},
    };
    // A refused name comes back as the empty string, the same as no override, so the caller falls
    // back to the model's own folders.
    for (const auto& [stored, expected] : cases) {
        store().setString(std::string(stored), HistoryPreferenceKeys::tableNameOverride);
        settle();
        EXPECT_EQ(NB::tableNameOverride(), expected) << stored;
    }
    // The length is given because a string made from the literal alone would end at the NUL and be
    // the acceptable name "a".
    EXPECT_FALSE(NB::isAcceptableFolderName(std::string("a\0b", 3)));
    // The key names a folder, so outside input may never set it.
    EXPECT_TRUE(OutsidePreferencePolicy::isRefusedByItsWords(HistoryPreferenceKeys::tableNameOverride));
    // Asked before the registration, the check by words already refuses the key; the general check
    // is made after it.
    HistoryPreferenceKeys::registerOutsideInput();
    EXPECT_TRUE(OutsidePreferencePolicy::isRefused(HistoryPreferenceKeys::tableNameOverride));
}

TEST(NBCandidatesTest, TheOverrideAloneElseIdentifierThenArchitectureAndSize) {
    using Names = std::vector<std::string>;
    // The identifier comes first, so a table for exactly this model wins over one shared by models
    // of the same architecture and vocabulary size. When both names are equal the folder is listed
    // once, and an override leaves no fallback.
    EXPECT_EQ(NB::candidateFolderNames("", "qwen-small", "qwen2", 151936), (Names{"qwen-small", "qwen2-v151936"}));
    EXPECT_EQ(NB::candidateFolderNames("", "llama-v128256", "llama", 128256), (Names{"llama-v128256"}));
    EXPECT_EQ(NB::candidateFolderNames("mine", "qwen-small", "qwen2", 151936), (Names{"mine"}));
}

// The database passphrase's item in the secret store.
KeychainQuery passphraseQuery() {
    // These names must be the ones under which the database passphrase is stored; otherwise the
    // test that swaps it would fail at the delete or leave the real item in use.
    KeychainQuery query;
    query.service = "app.quillet.Quillet.database";
    query.account = "database-key";
    return query;
}

class NBLoadTest : public NBSettingsTest {
protected:
    void SetUp() override {
        // Cleared here as well as in TearDown, because the folder is the same for the whole
        // process and a leftover table would be found by the next test.
        clearCacheFolder();
        // Loading needs just the vocabulary size and the metadata, so the weights can be left out.
        model_ = Model::loadVocabularyOnly(testing::buildFixturesDir() / "models" / "tiny-llama3.gguf");
        ASSERT_TRUE(model_);
        vocabularySize_ = llama_vocab_n_tokens(model_->vocab());
        // The second folder that loading tries, architecture and vocabulary size, after the
        // identifier "tiny-llama3".
        sized_ = "llama-v" + std::to_string(vocabularySize_);
    }
    void TearDown() override {
        clearCacheFolder();
        NBSettingsTest::TearDown();
    }
    // The cache folder is decided once per process.
    static void clearCacheFolder() {
        std::error_code ignored;
        fs::remove_all(ModelRepository::cacheDirectoryPath(), ignored);
    }
    // Takes its path from tableFilePath, so the file lies where loading looks for it. The folder
    // has to be created first, since opening a stream does not create one.
    fs::path write(const std::string& folder, const Bytes& bytes) {
        const fs::path file = NB::tableFilePath(folder);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return file;
    }
    static std::optional<Bytes> readBack(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // A table in which [7] raises a single token. Giving two files different tokens shows later
    // which of them was loaded.
    static Bytes encoded(const std::optional<Bytes>& key, std::int32_t token = 5) {
        NB::Counts counts;
        counts[1][{7}] = {{token, 1}};
        return *NB::encodeEntryBlob(counts, 5, key, 3);
    }
    static bool raises(const NB& table, std::int32_t token, std::int32_t vocabularySize) {
        // As many candidates as the vocabulary has tokens, so that any valid token can be used as
        // an index below.
        auto array = candidates(static_cast<std::size_t>(vocabularySize));
        table.applyAdjustments(Tokens{7}, array.data(), array.size(), nullptr, 0.08f, 3, 0.5f, 0.5f);
        return array[static_cast<std::size_t>(token)].logit > 0;
    }

    testing::StorageHome home_;
    std::shared_ptr<Model> model_;
    std::int32_t vocabularySize_ = 0;
    std::string sized_;
};

TEST_F(NBLoadTest, ASealedTableFromCountsRaisesTheWorkedExamplesLogits) {
    EXPECT_EQ(ModelMetadata::architectureName(model_->model()), "llama");
    ASSERT_FALSE(NB::loadForModel(*model_, 1));  // no file yet
    const auto key = NB::tableKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(NB::tableKey(), key);  // the stored passphrase is kept
    NB::Counts counts;
    counts[3][{11, 12, 13}] = {{5, 3}, {9, 1}};
    // The folder has the model's identifier as its name, so it is the first candidate, and the
    // file is sealed with the key that loading will fetch again.
    const fs::path file = write("tiny-llama3", *NB::encodeEntryBlob(counts, 5, key, 3));
    ASSERT_EQ(NB::readMagic(*readBack(file)), NB::magicSealed);
    const auto table = NB::loadForModel(*model_, 1);
    ASSERT_TRUE(table);
    auto array = candidates(static_cast<std::size_t>(vocabularySize_));
    table->applyAdjustments(Tokens{11, 12, 13}, array.data(), array.size(), nullptr, 0.06f, 2, 1, 0.5f);
    // The same numbers as in the worked example without files, so sealing, compressing and loading
    // have not changed the table.
    EXPECT_NEAR(array[5].logit, 0.785, 0.001);
    EXPECT_NEAR(array[9].logit, 0.747, 0.001);
}

TEST_F(NBLoadTest, AFailingFileIsRemovedAndTheNextCandidateLoads) {
    // Forty equal bytes match none of the known formats. The file is in the first candidate's
    // folder, so loading has to get past it.
    const fs::path bad = write("tiny-llama3", Bytes(40, 0x11));
    const fs::path good = write(sized_, encoded(std::nullopt, 6));
    const auto table = NB::loadForModel(*model_, 1);
    ASSERT_TRUE(table);
    EXPECT_TRUE(raises(*table, 6, vocabularySize_));
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_TRUE(fs::exists(good));
}

TEST_F(NBLoadTest, WithoutAUsableKeyASealedFileGoesAndAPlainOneStillLoads) {
    // A passphrase that is not Base64: no key.
    NB::tableKey();
    // Expecting success makes sure the item was there: the tableKey call above creates it when
    // there is none.
    ASSERT_EQ(SecItemDelete(passphraseQuery()), errSecSuccess);
    KeychainQuery add = passphraseQuery();
    add.data = Bytes{'n', 'o', 't', ' ', 'b', 'a', 's', 'e', '6', '4', '!'};
    ASSERT_EQ(SecItemAdd(add), errSecSuccess);
    EXPECT_FALSE(NB::tableKey());

    // Without a key the sealed file cannot be opened and is removed, and the search goes on. The
    // plain file needs no key; token 8 shows that it is the one loaded.
    const fs::path sealed = write("tiny-llama3", encoded(keyOf(3)));
    const fs::path plain = write(sized_, encoded(std::nullopt, 8));
    const auto table = NB::loadForModel(*model_, 1);
    ASSERT_TRUE(table);
    EXPECT_TRUE(raises(*table, 8, vocabularySize_));
    EXPECT_FALSE(fs::exists(sealed));
}

TEST_F(NBLoadTest, AnOverrideIsTheOnlyFolderTriedAndAnUnreadableFileStays) {
    // A good table under the identifier, so that the failures below can come from nothing but the
    // override.
    write("tiny-llama3", encoded(std::nullopt));
    store().setString(std::string("elsewhere"), HistoryPreferenceKeys::tableNameOverride);
    settle();
    EXPECT_FALSE(NB::loadForModel(*model_, 1));
    // A folder in the file's place cannot be read: it stays, and nothing loads.
    fs::create_directories(NB::tableFilePath("elsewhere"));
    // A file that cannot be read is skipped before its content is judged, so it is not removed;
    // removal is for content that was read and found unusable.
    EXPECT_FALSE(NB::loadForModel(*model_, 1));
    EXPECT_TRUE(fs::is_directory(NB::tableFilePath("elsewhere")));
    // A refused override counts as none.
    store().setString(std::string(".."), HistoryPreferenceKeys::tableNameOverride);
    settle();
    EXPECT_TRUE(NB::loadForModel(*model_, 1));
}

// A file above the cap is refused unread: it stays, a line says why, and the next candidate
// loads as if it were absent. Sparse, the file has the size without the disk space.
TEST_F(NBLoadTest, AFileAboveTheSizeCapIsRefusedUnread) {
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    const fs::path big = write("tiny-llama3", encoded(std::nullopt, 6));
    // One byte above the cap, with a valid table for token 6 at the start, so the size alone can
    // be the reason for the refusal.
    fs::resize_file(big, NB::maxTableFileSize + 1);
    write(sized_, encoded(std::nullopt, 8));
    const auto table = NB::loadForModel(*model_, 1);
    int refusals = 0;
    // The size is part of the text searched for, so warnings about other files are not counted.
    // Each match adds 1.
    for (const auto& entry : DLS::shared().state().entries)
        refusals +=
            entry.find("is not read: " + std::to_string(NB::maxTableFileSize + 1) + " bytes") != std::string::npos;
    // Stopped after the entries are read and before the first fatal check, so a failing test does
    // not leave the capture running.
    DLS::shared().stopAfterSupportRequest();
    EXPECT_EQ(refusals, 1);
    ASSERT_TRUE(table);
    EXPECT_TRUE(raises(*table, 8, vocabularySize_));
    // Token 6 is in the big file alone; not raising it shows that nothing of that file was used.
    EXPECT_FALSE(raises(*table, 6, vocabularySize_));
    ASSERT_TRUE(fs::exists(big));
    EXPECT_EQ(fs::file_size(big), NB::maxTableFileSize + 1);
}

TEST_F(NBLoadTest, RemovingAllTableFilesLeavesEverythingElse) {
    const fs::path a = write("one", encoded(std::nullopt));
    const fs::path b = write("two", encoded(std::nullopt));
    // Next to a table file in the same folder, to show that the removal takes the table file alone
    // and not its folder.
    const fs::path other = NB::tableFilePath("two").parent_path() / "other-file";
    std::ofstream(other) << "x";
    NB::removeAllTableFiles();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(other));
    // The folders are still there without their table files, so this run finds nothing in them to
    // delete.
    NB::removeAllTableFiles();  // nothing left to remove: no error
}

TEST(ModelMetadataTest, AMissingKeyGivesNothingAndTheArchitectureUnknown) {
    ManualRuntime runtime;
    auto model = Model::loadVocabularyOnly(testing::buildFixturesDir() / "models" / "tiny-qwen2.gguf");
    ASSERT_TRUE(model);
    // The architecture is what the file's metadata says, not what its name suggests: this fixture
    // declares "llama".
    EXPECT_EQ(ModelMetadata::stringValue(model->model(), "general.architecture"), "llama");
    EXPECT_EQ(ModelMetadata::stringValue(model->model(), "general.name"), "Tiny Qwen 2");
    EXPECT_FALSE(ModelMetadata::stringValue(model->model(), "general.no-such-key"));
    // A null model gives a usable name instead of a crash, so a folder name can still be put
    // together from it.
    EXPECT_EQ(ModelMetadata::architectureName(nullptr), "unknown");
    // A file without the key is refused by the library before anything could read it.
    EXPECT_FALSE(Model::loadVocabularyOnly(testing::buildFixturesDir() / "models" / "no-architecture.gguf"));
}

}  // namespace
}  // namespace quillet
