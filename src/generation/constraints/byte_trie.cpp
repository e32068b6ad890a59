/*
 * Builds a radix tree over byte strings and answers questions about a node's outgoing edges. Each
 * way of building starts from an empty root and inserts the keys one by one, and the tree is
 * handed out as const only afterwards. Insertion keeps the first bytes of sibling labels distinct,
 * so a lookup can stop at its first hit and a walk never has to try a second edge.
 */
#include "generation/constraints/byte_trie.h"

#include <algorithm>

namespace quillet {

namespace {

std::size_t commonPrefixLength(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t p = 0;
    while (p < n && a[p] == b[p]) ++p;
    return p;
}

}  // namespace

void SI::Node::insert(std::span<const std::uint8_t> key, std::size_t offset) {
    Node* node = this;
    // Iterative: a long key without branches would otherwise recurse once per shared edge.
    while (true) {
        // The key ends exactly at this node. This covers the empty key, which marks the starting
        // node, and a repeated key, which sets a flag that is already set.
        if (offset >= key.size()) {
            node->isTerminal = true;
            return;
        }
        const auto rest = key.subspan(offset);
        auto edge = std::find_if(node->edges.begin(), node->edges.end(),
                                 [&](const Edge& e) { return !e.bytes.empty() && e.bytes.front() == rest.front(); });
        if (edge == node->edges.end()) {
            auto leaf = std::make_shared<Node>();
            leaf->isTerminal = true;
            node->edges.push_back(Edge{std::vector<std::uint8_t>(rest.begin(), rest.end()), std::move(leaf)});
            return;
        }
        // The edge was picked by its first byte, so p is at least 1 and a split never leaves an
        // empty label.
        const std::size_t p = commonPrefixLength(edge->bytes, rest);
        if (p == edge->bytes.size()) {
            node = edge->node.get();
            offset += p;
            continue;
        }
        // With "abc" stored, inserting "abd" gives p = 2: the new middle node gets "c" to the old
        // subtree and "d" to a new leaf, and the edge shrinks to "ab".
        auto middle = std::make_shared<Node>();
        middle->edges.push_back(
            Edge{std::vector<std::uint8_t>(edge->bytes.begin() + static_cast<std::ptrdiff_t>(p), edge->bytes.end()),
                 edge->node});
        if (p < rest.size()) {
            auto leaf = std::make_shared<Node>();
            leaf->isTerminal = true;
            middle->edges.push_back(Edge{
                std::vector<std::uint8_t>(rest.begin() + static_cast<std::ptrdiff_t>(p), rest.end()), std::move(leaf)});
        } else {
            middle->isTerminal = true;
        }
        // Shortening the label and replacing the child come last, because the middle node was
        // built from both old values.
        edge->bytes.resize(p);
        edge->node = std::move(middle);
        return;
    }
}

const SI::Edge* SI::Node::edgeStartingWith(std::uint8_t byte) const {
    for (const Edge& e : edges) {
        if (!e.bytes.empty() && e.bytes.front() == byte) return &e;
    }
    return nullptr;
}

std::optional<ByteSet> SI::Node::firstBytes() const {
    ByteSet set;
    for (const Edge& e : edges) {
        if (!e.bytes.empty()) set.set(e.bytes.front());
    }
    if (set.none()) return std::nullopt;
    return set;
}

SI::SI() : root_(std::make_shared<Node>()) {}

SI::SI(const std::vector<std::string>& strings) : SI() {
    for (const std::string& s : strings) {
        root_->insert(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), 0);
    }
}

std::shared_ptr<const SI> SI::make(const std::vector<std::string>& strings) {
    return std::make_shared<const SI>(strings);
}

std::shared_ptr<const SI> SI::makeFromByteArrays(const std::vector<std::vector<std::uint8_t>>& keys) {
    std::shared_ptr<SI> index(new SI());
    for (const auto& key : keys) index->root_->insert(key, 0);
    return index;
}

}  // namespace quillet
