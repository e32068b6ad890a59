// SI: the byte-string index, a trie with compressed edges (a radix tree over UTF-8 bytes), built
// completely before any matcher sees it and never changed after: matchers read it from many threads
// without locks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "generation/constraints/byte_matcher.h"

namespace quillet {

class SI {
public:
    struct Node;
    using NodePtr = std::shared_ptr<Node>;

    struct Edge {
        std::vector<std::uint8_t> bytes;  // never empty in a built trie
        NodePtr node;
    };

    struct Node {
        std::vector<Edge> edges;  // in insertion order; no two labels start with the same byte
        bool isTerminal = false;

        // Inserts key[offset…] below this node, splitting an edge where the key leaves it.
        void insert(std::span<const std::uint8_t> key, std::size_t offset);

        // The edge whose label starts with `byte`, if any.
        const Edge* edgeStartingWith(std::uint8_t byte) const;

        // The first bytes of the edge labels; none when there are no edges.
        std::optional<ByteSet> firstBytes() const;
    };

    // An index of the UTF-8 bytes of each string; an empty string makes the root terminal.
    explicit SI(const std::vector<std::string>& strings);
    static std::shared_ptr<const SI> make(const std::vector<std::string>& strings);
    static std::shared_ptr<const SI> makeFromByteArrays(const std::vector<std::vector<std::uint8_t>>& keys);

    const NodePtr& root() const { return root_; }

private:
    SI();
    NodePtr root_;
};

}  // namespace quillet
