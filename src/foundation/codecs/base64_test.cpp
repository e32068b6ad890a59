/*
 * Checks base64 in both directions on the RFC vectors, then malformed text against the strict
 * decoder and foreign characters against the lenient one.
 */
#include "foundation/codecs/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace quillet {
namespace {

TEST(Base64, EncodesTheRfcVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        const Bytes bytes(plain, plain + std::strlen(plain));
        EXPECT_EQ(base64Encoded(bytes), encoded);
        EXPECT_EQ(base64Decoded(encoded), bytes) << encoded;
    }
}

TEST(Base64, StrictDecodingRefusesMalformedText) {
    // Covers wrong lengths, padding too early, padding followed by more text, and characters
    // outside the alphabet, among them the "-" and "_" of the URL-safe variant.
    for (const char* text :
         {"Zg", "Zg=", "Z===", "====", "Zm9v\n", " Zm9v", "Zg==Zg==", "Zm9v!AAA", "=Zg=", "Zm=v", "Zm9-", "Zm9_"}) {
        EXPECT_EQ(base64Decoded(text), std::nullopt) << text;
    }
}

TEST(Base64, LenientDecodingSkipsForeignCharacters) {
    const Bytes foobar{'f', 'o', 'o', 'b', 'a', 'r'};
    EXPECT_EQ(base64Decoded("Zm9v\nYmFy\n", Base64DecodingOptions::ignoreUnknownCharacters), foobar);
    EXPECT_EQ(base64Decoded("  Zm9v Ym Fy", Base64DecodingOptions::ignoreUnknownCharacters), foobar);
    // Skipping characters does not waive the padding: seven remain here, which is not a multiple
    // of four.
    EXPECT_EQ(base64Decoded("Zm9vYmF", Base64DecodingOptions::ignoreUnknownCharacters), std::nullopt);
}

}  // namespace
}  // namespace quillet
