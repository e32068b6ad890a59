/*
 * Checks the trie by rendering it as text and comparing the whole shape, so a lost subtree, a
 * wrong split or a missing terminal mark shows up at once. Edges print in insertion order, so the
 * expected strings depend on the order in which keys go in.
 */
#include "generation/constraints/byte_trie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generation/constraints/constraints_test_support.h"

namespace quillet {
namespace {

using testing::bytesOf;

std::string label(const SI::Edge& edge) { return {edge.bytes.begin(), edge.bytes.end()}; }

// The trie as text: "label(*)" per edge, children in brackets, * on terminal nodes.
std::string shape(const SI::Node& node) {
    std::string out;
    for (const auto& edge : node.edges) {
        if (!out.empty()) out += " ";
        out += label(edge);
        if (edge.node->isTerminal) out += "*";
        if (!edge.node->edges.empty()) out += "[" + shape(*edge.node) + "]";
    }
    return out;
}

TEST(SI, InsertionsSplitAndExtendEdges) {
    struct Step {
        std::string key;
        std::string shape;
    };
    const Step steps[] = {
        {"ab", "ab*"},
        {"abc", "ab*[c*]"},
        {"abd", "ab*[c* d*]"},
        // "ax" leaves the "ab" edge after one byte: "a" then the old subtree and the new leaf.
        {"ax", "a[b*[c* d*] x*]"},
        {"ab", "a[b*[c* d*] x*]"},  // again: nothing changes
        {"a", "a*[b*[c* d*] x*]"},
    };
    // One root is carried through all the steps, so each expected shape builds on the rows before
    // it.
    auto root = std::make_shared<SI::Node>();
    for (const Step& step : steps) {
        root->insert(bytesOf(step.key), 0);
        EXPECT_EQ(shape(*root), step.shape) << "after " << step.key;
        EXPECT_FALSE(root->isTerminal);
    }
}

// The shorter key comes second here: "ab" is used up at p = 2 inside "abc", so the middle node
// itself is marked and no leaf is added.
TEST(SI, SplittingWhereTheKeyEndsMakesTheMiddleTerminal) {
    const auto index = SI::make({"abc", "ab"});
    EXPECT_EQ(shape(*index->root()), "ab*[c*]");
}

TEST(SI, EmptyKeyMakesTheRootTerminal) {
    EXPECT_FALSE(SI::make({})->root()->isTerminal);
    const auto index = SI::make({"", "x"});
    EXPECT_TRUE(index->root()->isTerminal);
    // The rendering leaves out the root's own mark, which is why that is checked separately.
    EXPECT_EQ(shape(*index->root()), "x*");
}

TEST(SI, InsertFromAnOffsetSkipsTheKeysHead) {
    SI::Node node;
    // Offset 7 skips the seven bytes of "prefix-".
    node.insert(bytesOf("prefix-tail"), 7);
    EXPECT_EQ(shape(node), "tail*");
}

TEST(SI, ByteArraysAndFirstBytes) {
    const auto index = SI::makeFromByteArrays({{0xF0, 0x9F}, {0x20}, {0xF0, 0x00}});
    const auto first = index->root()->firstBytes();
    ASSERT_TRUE(first);
    // Three keys but two first bytes, since two of them share 0xF0.
    EXPECT_EQ(first->count(), 2u);
    EXPECT_TRUE(first->test(0xF0));
    EXPECT_TRUE(first->test(0x20));
    EXPECT_FALSE(SI::Node{}.firstBytes().has_value());
}

}  // namespace
}  // namespace quillet
