/*
 * Pins down how Zstd compresses, decompresses and reports errors, with libzstd called directly as
 * the reference and the zstd command as a second one where it is installed. The content size in
 * the frame header runs through the tests: decompress must fail with invalidDecompressedSize when
 * that size is missing, zero or above the limit, and with libraryError when the size is acceptable
 * but the data is not.
 */
#include "foundation/codecs/zstd.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "support/test_env.h"

namespace quillet {
namespace {

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A few kilobytes that compress well but not trivially.
Bytes sampleInput() {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
    return textBytes(text);
}

// Turns the exception into a value, so a test can compare the kind in one line. Another exception
// type passes through and fails the test; when nothing is thrown, the failure is recorded here and
// unknown is returned only to complete the function.
ZstdError::Kind kindOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const ZstdError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no ZstdError thrown";
    return ZstdError::Kind::unknown;
}

TEST(Zstd, IsFrameLooksAtTheMagicOnly) {
    struct Case {
        Bytes data;
        bool expected;
    };
    // Three of the four magic bytes are not enough, and whatever follows the fourth does not
    // count.
    const Case cases[] = {
        {{}, false},
        {{0x28}, false},
        {{0x28, 0xB5}, false},
        {{0x28, 0xB5, 0x2F}, false},
        {{0x28, 0xB5, 0x2F, 0xFD}, true},
        {{0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x01}, true},
        {{0x29, 0xB5, 0x2F, 0xFD}, false},
        {{0x1F, 0x8B, 0x08, 0x00}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Zstd::isFrame(c.data), c.expected) << ::testing::PrintToString(c.data);
}

TEST(Zstd, CompressionLevelsOutsideOneToMaximumAreRefused) {
    // libzstd itself takes 0 as its default level and negative numbers as faster ones, so refusing
    // them is a rule of Zstd's own. 23 is one past the library's highest level, 22.
    for (std::int32_t level : {0, -1, -5, 23, 100}) {
        try {
            Zstd::compress(textBytes("x"), level);
            ADD_FAILURE() << "level " << level << " accepted";
        } catch (const ZstdError& e) {
            EXPECT_EQ(e.kind(), ZstdError::Kind::invalidCompressionLevel);
            EXPECT_EQ(e.level(), level);
        }
    }
    EXPECT_NO_THROW(Zstd::compress(textBytes("x"), 1));
    EXPECT_NO_THROW(Zstd::compress(textBytes("x"), 22));
}

TEST(Zstd, EmptyInputCompressesToAFrameThatDoesNotDecompress) {
    const Bytes frame = Zstd::compress({}, 3);
    EXPECT_TRUE(Zstd::isFrame(frame));
    // The size is known and zero, not missing; decompress refuses it all the same, so empty input
    // does not round-trip.
    EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), 0u);
    EXPECT_EQ(kindOf([&] { Zstd::decompress(frame); }), ZstdError::Kind::invalidDecompressedSize);
}

TEST(Zstd, RoundTripsAtEveryKindOfLevelWithAndWithoutContext) {
    const Bytes inputs[] = {textBytes("a"), textBytes("hello, world"), sampleInput(), Bytes(70000, 0xAB)};
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    // One pair of contexts serves all levels and inputs, so a setting left over from an earlier
    // round would show up as a different frame.
    for (std::int32_t level : {1, 3, 7, 19, 22}) {
        for (const Bytes& input : inputs) {
            const Bytes frame = Zstd::compress(input, level);
            EXPECT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), input.size());
            EXPECT_EQ(Zstd::decompress(frame), input) << "level " << level;
            // A reused context gives the same frame and reads it back.
            EXPECT_EQ(Zstd::compress(input, level, cctx), frame);
            EXPECT_EQ(Zstd::decompress(frame, dctx), input);
        }
    }
    ZSTD_freeCCtx(cctx);
    ZSTD_freeDCtx(dctx);
}

TEST(Zstd, DataThatIsNotAFrameHasNoUsableSize) {
    const Bytes gzipMember{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF,
                           0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The last input is the bare magic: isFrame accepts it, yet no header follows from which to
    // read a size.
    const Bytes inputs[] = {{},
                            {0x28, 0xB5, 0x2F},
                            textBytes("plain text, not compressed"),
                            gzipMember,
                            Bytes(Zstd::frameMagic.begin(), Zstd::frameMagic.end())};
    for (const Bytes& input : inputs) {
        EXPECT_EQ(kindOf([&] { Zstd::decompress(input); }), ZstdError::Kind::invalidDecompressedSize)
            << ::testing::PrintToString(input);
    }
}

// A frame header that declares `size` bytes of content, followed by junk the decoder never reaches.
Bytes headerDeclaring(std::uint64_t size) {
    Bytes frame(Zstd::frameMagic.begin(), Zstd::frameMagic.end());
    frame.push_back(0xE0);  // 8-byte content size, single segment
    // Least significant byte first, as the format stores it: 0x0102 is written 02 01 and then six
    // zeros. The whole frame is 4 + 1 + 8 + 16 = 29 bytes, the length passed to the library below.
    for (int i = 0; i < 8; ++i) frame.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    frame.insert(frame.end(), 16, 0x00);
    return frame;
}

TEST(Zstd, DeclaredSizesAboveTheLimitAreRefusedWithoutAllocating) {
    // Shows first that the library can read the handmade header, so the refusals below are due to
    // the size and not to a malformed frame.
    ASSERT_EQ(ZSTD_getFrameContentSize(headerDeclaring(Zstd::maxDecompressedSize + 1).data(), 29),
              Zstd::maxDecompressedSize + 1);
    // The last value is 2^64 - 3, the largest that is still a size: libzstd uses 2^64 - 1 for an
    // unknown size and 2^64 - 2 for an error.
    for (std::uint64_t size : {Zstd::maxDecompressedSize + 1, std::uint64_t{1} << 40, ~std::uint64_t{0} - 2}) {
        EXPECT_EQ(kindOf([&] { Zstd::decompress(headerDeclaring(size)); }), ZstdError::Kind::invalidDecompressedSize);
    }
}

TEST(Zstd, DamagedFramesFailWithTheLibrarysErrorName) {
    const Bytes frame = Zstd::compress(sampleInput(), 3);
    // Both damaged inputs keep an intact first header, so its size is accepted and the failure
    // comes later. The cut frame lacks its end; the doubled one holds twice the content that its
    // first header declares.
    const Bytes cut(frame.begin(), frame.end() - 5);
    Bytes twoFrames = frame;
    twoFrames.insert(twoFrames.end(), frame.begin(), frame.end());

    const Bytes* damagedFrames[] = {&cut, &twoFrames};
    for (const Bytes* damaged : damagedFrames) {
        try {
            Zstd::decompress(*damaged);
            ADD_FAILURE() << "damaged frame decompressed";
        } catch (const ZstdError& e) {
            EXPECT_EQ(e.kind(), ZstdError::Kind::libraryError);
            EXPECT_FALSE(e.name().empty());
        }
    }
}

TEST(Zstd, ErrorNameIsNoneForResultsThatAreNotErrors) {
    EXPECT_EQ(Zstd::errorName(0), std::nullopt);
    // libzstd returns byte counts and errors in the same size_t, so an ordinary count such as 1234
    // must not be taken for an error.
    EXPECT_EQ(Zstd::errorName(1234), std::nullopt);
    const std::size_t code = ZSTD_decompress(nullptr, 0, "junk", 4);
    ASSERT_TRUE(ZSTD_isError(code));
    EXPECT_EQ(Zstd::errorName(code), std::string(ZSTD_getErrorName(code)));
}

// The command-line tool stores the content size when it knows the input's length (a file),
// and leaves it out when it streams from a pipe.
TEST(Zstd, ReadsFramesWrittenByTheCommandLineTool) {
    if (std::system("command -v zstd >/dev/null 2>&1") != 0) GTEST_SKIP() << "zstd command not installed";
    testing::TempDir dir;
    const auto plain = dir.path() / "plain.txt";
    ASSERT_FALSE(testing::writeFileBytes(plain, sampleInput()));

    const std::string fromFile =
        "zstd -q -19 -c '" + plain.string() + "' > '" + (dir.path() / "file.zst").string() + "'";
    const std::string fromPipe =
        "cat '" + plain.string() + "' | zstd -q -c > '" + (dir.path() / "pipe.zst").string() + "'";
    ASSERT_EQ(std::system(fromFile.c_str()), 0);
    ASSERT_EQ(std::system(fromPipe.c_str()), 0);

    EXPECT_EQ(Zstd::decompress(*testing::readFileBytes(dir.path() / "file.zst")), sampleInput());
    EXPECT_EQ(kindOf([&] { Zstd::decompress(*testing::readFileBytes(dir.path() / "pipe.zst")); }),
              ZstdError::Kind::invalidDecompressedSize);
}

TEST(Zstd, FramesWeWriteAreReadByTheCommandLineTool) {
    if (std::system("command -v zstd >/dev/null 2>&1") != 0) GTEST_SKIP() << "zstd command not installed";
    testing::TempDir dir;
    ASSERT_FALSE(testing::writeFileBytes(dir.path() / "ours.zst", Zstd::compress(sampleInput(), 7)));
    const std::string command =
        "zstd -q -d -c '" + (dir.path() / "ours.zst").string() + "' > '" + (dir.path() / "out").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(testing::readFileBytes(dir.path() / "out"), sampleInput());
}

}  // namespace
}  // namespace quillet
