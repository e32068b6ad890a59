/*
 * Checks gzip members from three sides: round trips, exact header and trailer bytes, and
 * deliberately damaged members that must fail with a given error kind. Most damage starts from a
 * member that compress made, with one part altered, so that a particular check is the one to
 * refuse it. The command-line tests then trade files with the system's gzip, which shows that the
 * format holds outside this code, and are skipped where that command is missing.
 */
#include "foundation/codecs/gzip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "foundation/identifiers/random_source.h"
#include "support/test_env.h"

namespace quillet {
namespace {

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes compressibleInput(std::size_t size) {
    Bytes out;
    out.reserve(size);
    // The lines repeat after 97 numbers, which gives deflate plenty to match.
    for (std::size_t i = 0; out.size() < size; ++i) {
        const std::string line = "event " + std::to_string(i % 97) + " {\"name\":\"Retention.Heartbeat\"}\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    // The last line may run past the requested size, so the surplus is cut off.
    out.resize(size);
    return out;
}

// Larger than the 32 KiB work buffer even after deflate.
Bytes incompressibleInput(std::size_t size) {
    Bytes out(size);
    // The fixed seed keeps the input the same from run to run.
    SeededRandomSource(42).fill(out);
    return out;
}

GzipError catchGzip(const std::function<void()>& body) {
    try {
        body();
    } catch (const GzipError& e) {
        return e;
    }
    ADD_FAILURE() << "no GzipError thrown";
    return GzipError::streamFailed();
}

TEST(Gzip, LevelsOutsideOneToNineAreRefused) {
    for (int level : {0, 10, -1}) {
        const GzipError e = catchGzip([&] { Gzip::compress(level, textBytes("x")); });
        EXPECT_EQ(e.kind(), GzipError::Kind::invalidLevel);
        EXPECT_EQ(e.level(), level);
    }
}

TEST(Gzip, EveryAcceptedLevelGivesTheSameMember) {
    const Bytes input = compressibleInput(5000);
    const Bytes first = Gzip::compress(1, input);
    // Level 1 is the reference for the other eight.
    for (int level = 2; level <= 9; ++level) EXPECT_EQ(Gzip::compress(level, input), first) << level;
}

TEST(Gzip, MembersRoundTrip) {
    // The 200000-byte input overflows the work buffer while inflating, and the incompressible one
    // does so while deflating as well.
    const Bytes inputs[] = {
        {}, textBytes("a"), textBytes("123456789"), compressibleInput(200000), incompressibleInput(100000)};
    for (const Bytes& input : inputs) {
        const Bytes member = Gzip::compress(6, input);
        EXPECT_TRUE(Gzip::isGzip(member));
        EXPECT_EQ(Gzip::decompress(member), input) << input.size() << " bytes";
    }
}

TEST(Gzip, HeaderIsConstantAndTrailerHoldsCrcAndLength) {
    const Bytes header{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
    const Bytes empty = Gzip::compress(6, {});
    EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 10), header);
    // Both the CRC-32 and the length of no data are 0.
    EXPECT_EQ(Bytes(empty.end() - 8, empty.end()), Bytes(8, 0x00));

    const Bytes digits = Gzip::compress(6, textBytes("123456789"));
    EXPECT_EQ(Bytes(digits.begin(), digits.begin() + 10), header);
    // The CRC 0xCBF43926 appears low byte first, followed by the length 9.
    EXPECT_EQ(Bytes(digits.end() - 8, digits.end()), (Bytes{0x26, 0x39, 0xF4, 0xCB, 0x09, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Gzip::crc32(textBytes("123456789")), 0xCBF43926u);
}

TEST(Gzip, IsGzipLooksAtTheFirstTwoBytesOnly) {
    EXPECT_FALSE(Gzip::isGzip({}));
    EXPECT_FALSE(Gzip::isGzip(Bytes{0x1F}));
    EXPECT_TRUE(Gzip::isGzip(Bytes{0x1F, 0x8B}));
    EXPECT_FALSE(Gzip::isGzip(Bytes{0x1F, 0x8C, 0x08}));
    EXPECT_FALSE(Gzip::isGzip(Bytes{0x8B, 0x1F}));
}

TEST(Gzip, MalformedMembersAreRefusedInOrder) {
    Bytes shortMember{0x1F, 0x8B};
    // Two prefix bytes and 15 zeros make 17, one short of the smallest size that decompress goes
    // on with.
    shortMember.insert(shortMember.end(), 15, 0x00);
    Bytes wrongMagic = Gzip::compress(6, textBytes("hello"));
    // The rest of the member stays intact, so the second byte alone is the reason for the refusal.
    wrongMagic[1] = 0x8C;

    struct Case {
        const char* name;
        Bytes data;
        GzipError::Kind kind;
    };
    const Case cases[] = {
        {"empty", {}, GzipError::Kind::invalidGzipPrefix},
        {"one byte", {0x1F}, GzipError::Kind::invalidGzipPrefix},
        {"1F 8C", wrongMagic, GzipError::Kind::invalidGzipPrefix},
        {"17 bytes", shortMember, GzipError::Kind::truncated},
    };
    for (const Case& c : cases) EXPECT_EQ(catchGzip([&] { Gzip::decompress(c.data); }).kind(), c.kind) << c.name;
}

TEST(Gzip, OptionalHeaderFieldsAreRefusedWithTheWholeFlagByte) {
    const Bytes member = Gzip::compress(6, textBytes("hello"));
    // The first four values set one optional field each and 0x0A sets two. 0x1F and 0xE8 add bits
    // outside the mask, which shows that the error reports the byte as read and not the masked
    // part.
    for (std::uint8_t flags : {0x02, 0x04, 0x08, 0x10, 0x0A, 0x1F, 0xE8}) {
        Bytes flagged = member;
        flagged[3] = flags;
        const GzipError e = catchGzip([&] { Gzip::decompress(flagged); });
        EXPECT_EQ(e.kind(), GzipError::Kind::unsupportedHeaderFlags);
        EXPECT_EQ(e.flags(), flags);
    }
    // FTEXT and the reserved bits are not examined.
    for (std::uint8_t flags : {0x01, 0xE0, 0xE1}) {
        Bytes flagged = member;
        flagged[3] = flags;
        // The trailer covers the content and not the header, so a changed flag byte causes no
        // checksum error.
        EXPECT_EQ(Gzip::decompress(flagged), textBytes("hello")) << int(flags);
    }
}

TEST(Gzip, TrailerMismatchIsAChecksumError) {
    const Bytes input = compressibleInput(3000);
    const Bytes member = Gzip::compress(6, input);
    // Hits the first and last byte of the CRC-32, then the first and last byte of the length.
    for (std::size_t fromEnd : {8u, 5u, 4u, 1u}) {  // CRC-32 bytes, then ISIZE bytes
        Bytes altered = member;
        altered[altered.size() - fromEnd] ^= 0x01;
        EXPECT_EQ(catchGzip([&] { Gzip::decompress(altered); }).kind(), GzipError::Kind::checksumMismatch) << fromEnd;
    }
}

TEST(Gzip, BrokenDeflateStreamsFail) {
    const Bytes input = incompressibleInput(50000);
    const Bytes member = Gzip::compress(6, input);
    const Bytes trailer(member.end() - 8, member.end());

    // Cut in the middle, trailer kept: the stream ends early.
    Bytes cut(member.begin(), member.begin() + member.size() / 2);
    // With a trailer in place the early checks pass, and the failure has to come from the stream
    // itself.
    cut.insert(cut.end(), trailer.begin(), trailer.end());
    // A reserved block type.
    Bytes reserved(member.begin(), member.begin() + 10);
    // The low three bits of 0xFF mark a final block of type 3, which deflate reserves.
    reserved.insert(reserved.end(), 20, 0xFF);
    reserved.insert(reserved.end(), trailer.begin(), trailer.end());
    // Bytes between the end of the stream and the trailer.
    Bytes padded(member.begin(), member.end() - 8);
    // The stream itself is whole, so inflate reaches its end and finds one byte left over.
    padded.push_back(0x00);
    padded.insert(padded.end(), trailer.begin(), trailer.end());

    for (const Bytes* broken : {&cut, &reserved, &padded}) {
        // The three fail by different routes, running out of input, invalid data and leftover
        // bytes, but share one kind.
        EXPECT_EQ(catchGzip([&] { Gzip::decompress(*broken); }).kind(), GzipError::Kind::streamFailed);
    }
}

class GzipCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (std::system("command -v gzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "gzip command not installed";
    }
    // The quotes keep a directory name with spaces as one shell word.
    std::string quoted(const std::string& name) const { return "'" + (dir.path() / name).string() + "'"; }
    testing::TempDir dir;
};

TEST_F(GzipCommandLine, ReadsOurMembers) {
    const Bytes input = compressibleInput(100000);
    ASSERT_FALSE(testing::writeFileBytes(dir.path() / "ours.gz", Gzip::compress(6, input)));
    // The command verifies the CRC and length on its own, so exit status 0 already vouches for the
    // trailer.
    ASSERT_EQ(std::system(("gzip -d -c " + quoted("ours.gz") + " > " + quoted("out")).c_str()), 0);
    EXPECT_EQ(testing::readFileBytes(dir.path() / "out"), input);
}

TEST_F(GzipCommandLine, WritesMembersWeRead) {
    const Bytes input = compressibleInput(100000);
    ASSERT_FALSE(testing::writeFileBytes(dir.path() / "plain", input));
    // The levels can give different deflate streams, and each must inflate to the same input. The
    // -n option keeps the name and time stamp out of the header.
    for (const char* level : {"-1", "-6", "-9"}) {
        const std::string command =
            std::string("gzip -c -n ") + level + " < " + quoted("plain") + " > " + quoted("in.gz");
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(Gzip::decompress(*testing::readFileBytes(dir.path() / "in.gz")), input) << level;
    }
}

TEST_F(GzipCommandLine, MembersThatStoreAFileNameAreRefused) {
    ASSERT_FALSE(testing::writeFileBytes(dir.path() / "named", textBytes("hello")));
    // Given a file argument and no -n, gzip stores the file's name, which sets FNAME, 0x08, in the
    // flag byte.
    ASSERT_EQ(std::system(("gzip -c " + quoted("named") + " > " + quoted("named.gz")).c_str()), 0);
    const Bytes member = *testing::readFileBytes(dir.path() / "named.gz");
    const GzipError e = catchGzip([&] { Gzip::decompress(member); });
    EXPECT_EQ(e.kind(), GzipError::Kind::unsupportedHeaderFlags);
    EXPECT_EQ(e.flags(), 0x08);
}

}  // namespace
}  // namespace quillet
