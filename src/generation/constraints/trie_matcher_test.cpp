/*
 * Checks byte matching against a trie of entries and the loading of compressed emoji lists. The
 * matching tests feed bytes to a matcher and expect a new matcher to go on with, an exit with the
 * bytes left over, or inadmissible input. Longer walks take the matcher out of one result and feed
 * it the next bytes. The loading tests point the bundle's resource path at a temporary folder with
 * good and damaged files, and check the sorted lines or the kind of error.
 */
#include "generation/constraints/trie_matcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/codecs/zstd.h"
#include "generation/constraints/constraints_test_support.h"
#include "platform/system/bundle.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using testing::bytesOf;
using testing::describe;
using testing::matcherOver;

TEST(SM, MatchingTable) {
    struct Case {
        std::vector<std::string> entries;
        MTB behaviour;
        std::string bytes;
        std::string expected;
    };
    // The behaviour can change the outcome for the same input: with "ab" and "abc" in the trie,
    // "abc" exits at "ab" and hands back "c" under exitAtTerminal, while stayInIndex walks on to
    // the end and still remains.
    const Case cases[] = {
        {{"ab", "abc"}, MTB::exitAtTerminal, "abc", "exited(c)"},
        {{"ab", "abc"}, MTB::stayInIndex, "abc", "remaining"},
        {{"ab", "abc"}, MTB::exitAtTerminal, "ab", "exited()"},
        {{"ab", "abc"}, MTB::stayInIndex, "ab", "remaining"},
        {{"abc"}, MTB::exitAtTerminal, "a", "remaining"},
        {{"abc"}, MTB::exitAtTerminal, "abx", "inadmissible"},  // leaves inside the edge
        {{"abc"}, MTB::exitAtTerminal, "x", "inadmissible"},    // no edge starts so
        {{"abc"}, MTB::exitAtTerminal, "abcd", "exited(d)"},
        {{"abc"}, MTB::stayInIndex, "abcd", "inadmissible"},
        {{"ab", "ax"}, MTB::exitAtTerminal, "ax", "exited()"},
        {{"abc"}, MTB::exitAtTerminal, "", "remaining"},
    };
    for (const Case& c : cases) {
        const auto m = matcherOver(c.entries, c.behaviour);
        EXPECT_EQ(describe(m->matching(bytesOf(c.bytes))), c.expected) << c.bytes;
        EXPECT_EQ(m->accepts(bytesOf(c.bytes)), c.expected != "inadmissible") << c.bytes;
    }
}

TEST(SM, MidEdgePositionIsADetachedNode) {
    const auto index = SI::make({"abc"});
    for (const MCM mode : {MCM::partial, MCM::strict}) {
        const auto m = SM::make(index, mode, MTB::exitAtTerminal, MM::hard(), false);
        const auto result = m->matching(bytesOf("a"));
        const auto* remaining = result.asRemainingMatcher();
        ASSERT_TRUE(remaining);
        const auto* next = dynamic_cast<const SM*>(remaining->matcher.get());
        ASSERT_TRUE(next);
        ASSERT_EQ(next->currentNode()->edges.size(), 1u);
        EXPECT_EQ(next->currentNode()->edges[0].bytes, bytesOf("bc"));
        EXPECT_FALSE(next->currentNode()->isTerminal);
        // The detached node is the walker's own; the trie is unchanged.
        EXPECT_EQ(index->root()->edges[0].bytes, bytesOf("abc"));
        const auto allowed = next->allowedNextBytes();
        ASSERT_TRUE(allowed);
        EXPECT_EQ(allowed->count(), 1u);
        EXPECT_TRUE(allowed->test('b'));
        // After the "a" of "abc" no entry is complete: partial mode is content to be on the way to
        // one, strict mode is not.
        EXPECT_EQ(next->isSatisfied(), mode == MCM::partial);
        EXPECT_EQ(next->accepts({}), mode == MCM::partial);
        // Going on from the detached node finishes the entry.
        EXPECT_EQ(describe(next->matching(bytesOf("bc"))), "exited()");
        EXPECT_EQ(describe(next->matching(bytesOf("bx"))), "inadmissible");
    }
}

TEST(SM, StrictSatisfiedOnlyOnTerminalNodes) {
    // The trie has a terminal node after "ab" and an edge "cd" below it. So "ab" stops on a
    // terminal node, while "abc" stops inside that edge, where strict mode is not satisfied.
    const auto m = matcherOver({"ab", "abcd"}, MTB::stayInIndex, MCM::strict);
    EXPECT_FALSE(m->isSatisfied());
    EXPECT_FALSE(m->accepts({}));
    const auto afterAb = m->matching(bytesOf("ab")).asRemainingMatcher()->matcher;
    EXPECT_TRUE(afterAb->isSatisfied());
    EXPECT_TRUE(afterAb->accepts({}));
    const auto afterAbc = afterAb->matching(bytesOf("c")).asRemainingMatcher()->matcher;
    EXPECT_FALSE(afterAbc->isSatisfied());
}

TEST(SM, AllowedNextBytesIsNeverEmpty) {
    // At the end of the only entry there is nothing left to allow: none, not an empty set.
    const auto m = matcherOver({"ab"}, MTB::stayInIndex);
    // stayInIndex makes this state reachable: under exitAtTerminal the full entry would exit and
    // leave no matcher to ask.
    const auto end = m->matching(bytesOf("ab")).asRemainingMatcher()->matcher;
    EXPECT_FALSE(end->allowedNextBytes().has_value());
    const auto root = m->allowedNextBytes();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->count(), 1u);
    EXPECT_FALSE(matcherOver({})->allowedNextBytes().has_value());
}

TEST(SM, MatchingLeavesTheOldMatcherUsable) {
    const auto m = matcherOver({"hello", "help"});
    // The entries share "hel", so a stands where they part and b stands inside the shared edge.
    // Moving all three matchers on afterwards shows that they do not disturb one another.
    const auto a = m->matching(bytesOf("hel")).asRemainingMatcher()->matcher;
    const auto b = m->matching(bytesOf("he")).asRemainingMatcher()->matcher;
    EXPECT_EQ(describe(a->matching(bytesOf("p"))), "exited()");
    EXPECT_EQ(describe(b->matching(bytesOf("llo"))), "exited()");
    EXPECT_EQ(describe(m->matching(bytesOf("help"))), "exited()");
    EXPECT_EQ(m->matching({}).asRemainingMatcher()->matcher.get(), m.get());
}

TEST(SM, SettingsArePassedOn) {
    const auto m = matcherOver({"abc"}, MTB::exitAtTerminal, MCM::partial, true, MM::soft(0.5f));
    // One byte of "abc" ends inside an edge, so the settings have to reach a matcher on a detached
    // node too.
    const auto next = m->matching(bytesOf("a")).asRemainingMatcher()->matcher;
    EXPECT_TRUE(next->shouldStopGenerationOnExit());
    EXPECT_EQ(next->enforcementMode(), MM::soft(0.5f));
}

TEST(SM, ManyThreadsReadOneTrie) {
    // 7919 and 900 have no common factor, so the 500 numbers are all different. For i = 1, 7919 %
    // 900 is 719 and the entry is "entry-819".
    std::vector<std::string> entries;
    // Three digits each, so that no entry is a prefix of another and each exits at its end.
    for (int i = 0; i < 500; ++i) entries.push_back("entry-" + std::to_string(100 + i * 7919 % 900));
    const auto matcher = matcherOver(entries);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while threads run. The rest is
        // captured by reference and outlives the threads because of the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (int i = t; i < 500; i += 8) {
                    const std::string entry = entries[static_cast<std::size_t>(i)];
                    TMPtr m = matcher;
                    // A token at a time, in pieces of three bytes.
                    for (std::size_t at = 0; at < entry.size() && m; at += 3) {
                        const auto piece = bytesOf(entry.substr(at, 3));
                        const MR r = m->matching(piece);
                        if (const auto* rem = r.asRemainingMatcher()) {
                            m = rem->matcher;
                        } else {
                            // Entries are nine bytes long, so pieces start at 0, 3 and 6 and an
                            // exit is right only at 6. An earlier exit or an inadmissible piece
                            // counts as a failure, and the null matcher ends the walk.
                            if (!r.asExited() || at + 3 < entry.size()) failures.fetch_add(1);
                            m = nullptr;
                        }
                    }
                    if (matcher->accepts(bytesOf(entry.substr(0, 7) + "#"))) failures.fetch_add(1);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(DroppingLastBytes, Table) {
    const auto bytes = bytesOf("abcd");
    EXPECT_EQ(droppingLastBytes(bytes, 0), bytesOf("abcd"));
    EXPECT_EQ(droppingLastBytes(bytes, 1), bytesOf("abc"));
    EXPECT_EQ(droppingLastBytes(bytes, 4), bytesOf(""));
    EXPECT_EQ(droppingLastBytes(bytes, 9), bytesOf(""));
    EXPECT_EQ(droppingLastBytes({}, 0), bytesOf(""));
}

// The lists live in a resources folder of the test's own: the fixture the build compressed,
// and damaged files written here.
class EmojiListLoading : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(emoji());
        std::filesystem::copy_file(testing::buildFixturesDir() / "resources" / "emoji" / "emoji_list_fixture.bin",
                                   emoji() / "emoji_list_fixture.bin");
        Bundle::setResourcePathForTesting(folder_.path());
    }
    // The path is set through a static call and so outlasts the fixture. Without this, later tests
    // would look for resources in a folder that belonged to this one.
    void TearDown() override { Bundle::setResourcePathForTesting(std::nullopt); }

    std::filesystem::path emoji() const { return folder_.path() / "emoji"; }
    // The name comes without ".bin", just as loadEmojiList takes it. The stream closes on return,
    // so the file is complete before a test loads it.
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream out(emoji() / (name + ".bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    testing::TempDir folder_;
};

TEST_F(EmojiListLoading, BlankLinesDropAndLinesSort) {
    const auto lines = SM::loadEmojiList("emoji_list_fixture");
    // The order is by bytes: ASCII lines first, then those that begin with 0xC3, 0xE2 and 0xF0,
    // and a line before a longer one that starts with it. The literal is split before "clair"
    // because the c would otherwise be read as part of the hex escape.
    const std::vector<std::string> expected{"apple",
                                            "smile :)",
                                            "zebra",
                                            "\xC3\xA9"
                                            "clair",
                                            "\xE2\x9C\x8C\xEF\xB8\x8F",
                                            "\xF0\x9F\x98\x80",
                                            "\xF0\x9F\x98\x80\xE2\x80\x8D\xF0\x9F\x92\xA8"};
    EXPECT_EQ(lines, expected);
}

TEST_F(EmojiListLoading, MissingResourceCarriesTheName) {
    try {
        SM::loadEmojiList("emoji_list_absent");
        FAIL() << "no error";
    } catch (const SM::EmojiMatcherError& e) {
        EXPECT_EQ(e.kind(), SM::EmojiMatcherError::Kind::resourceNotFound);
        EXPECT_EQ(e.resourceName(), "emoji_list_absent");
        EXPECT_STREQ(e.what(), "emoji list resource not found: emoji_list_absent");
    }
    // A name that would leave the folder is not found either.
    EXPECT_THROW(SM::loadEmojiList("../emoji/emoji_list_fixture"), SM::EmojiMatcherError);
}

TEST_F(EmojiListLoading, DamagedFilesGiveTheCodecsOrTheEncodingError) {
    const auto text = bytesOf("one\ntwo\n");
    write("plain", text);  // not compressed at all
    auto twoFrames = Zstd::compress(text, 3);
    const auto second = Zstd::compress(bytesOf("three\n"), 3);
    twoFrames.insert(twoFrames.end(), second.begin(), second.end());
    write("two_frames", twoFrames);
    // A frame header that declares more than the codec's cap.
    write("too_large", {0x28, 0xB5, 0x2F, 0xFD, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00});
    // 0xFF cannot occur in UTF-8. The data is compressed properly, so it gets past the codec and
    // fails at the encoding check.
    write("not_utf8", Zstd::compress(std::vector<std::uint8_t>{'o', 'k', '\n', 0xFF, 0xFE, '\n'}, 3));
    write("empty", {});

    EXPECT_THROW(SM::loadEmojiList("plain"), ZstdError);
    EXPECT_THROW(SM::loadEmojiList("two_frames"), ZstdError);
    EXPECT_THROW(SM::loadEmojiList("too_large"), ZstdError);
    EXPECT_THROW(SM::loadEmojiList("empty"), ZstdError);
    try {
        SM::loadEmojiList("not_utf8");
        FAIL() << "no error";
    } catch (const SM::EmojiMatcherError& e) {
        EXPECT_EQ(e.kind(), SM::EmojiMatcherError::Kind::invalidUTF8Encoding);
    }
}

}  // namespace
}  // namespace quillet
