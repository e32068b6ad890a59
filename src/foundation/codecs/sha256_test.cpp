/*
 * Compares digests of the empty string and "abc" with their known values, written as hexadecimal.
 */
#include "foundation/codecs/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/codecs/hex.h"

namespace quillet {
namespace {

TEST(SHA256Test, KnownDigests) {
    struct Case {
        std::string text;
        std::string hex;
    };
    for (const Case& c : {
             Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
             Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
         }) {
        // The std::string converts to a string_view, so this runs the text overload and, through
        // it, the byte one.
        EXPECT_EQ(hexString(sha256(c.text)), c.hex) << c.text;
    }
}

}  // namespace
}  // namespace quillet
