// SM: the trie matcher, the constraint that walks a byte trie: it admits exactly the byte strings
// that follow a path of the trie, and either keeps matching or leaves the trie at the end of an
// entry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/error.h"
#include "generation/constraints/byte_matcher.h"
#include "generation/constraints/byte_trie.h"

namespace quillet {

// Where the output may end: only where an entry ends, or anywhere on a path.
enum class MCM { strict, partial };
// What reaching the end of an entry does: nothing (longer entries stay reachable), or it ends
// the match.
enum class MTB { stayInIndex, exitAtTerminal };

class SM final : public TM {
    struct Private {};

public:
    // The errors of loadEmojiList; the codec's and the file system's are passed on as they are.
    class EmojiMatcherError : public Error {
    public:
        enum class Kind { resourceNotFound, invalidUTF8Encoding };

        static EmojiMatcherError resourceNotFound(std::string resourceName);
        static EmojiMatcherError invalidUTF8Encoding();

        Kind kind() const { return kind_; }
        const std::string& resourceName() const { return resourceName_; }

    private:
        EmojiMatcherError(Kind kind, const std::string& what, std::string resourceName);
        Kind kind_;
        std::string resourceName_;
    };

    // The three outcomes of a walk.
    struct Reached {
        SI::NodePtr node;
    };
    struct ExitedAt {
        SI::NodePtr node;
        std::vector<std::uint8_t> remainingBytes;
    };
    struct Failed {};
    using WalkResult = std::variant<Reached, ExitedAt, Failed>;

    static std::shared_ptr<const SM> make(std::shared_ptr<const SI> index, SI::NodePtr currentNode, MCM completionMode,
                                          MTB terminalBehavior, MM enforcementMode, bool shouldStopGenerationOnExit);
    // At the index's root.
    static std::shared_ptr<const SM> make(std::shared_ptr<const SI> index, MCM completionMode, MTB terminalBehavior,
                                          MM enforcementMode, bool shouldStopGenerationOnExit);

    SM(Private, std::shared_ptr<const SI> index, SI::NodePtr currentNode, MCM completionMode, MTB terminalBehavior,
       MM enforcementMode, bool shouldStopGenerationOnExit);

    // From a node over bytes. Bytes that end inside an edge label reach a detached node: not
    // terminal, its one edge the rest of the label, private to the caller.
    static WalkResult walk(const SI::NodePtr& node, std::span<const std::uint8_t> bytes, bool exitAtTerminal);

    bool accepts(std::span<const std::uint8_t> bytes) const override;
    MR matching(std::span<const std::uint8_t> bytes) const override;
    bool isSatisfied() const override;
    MM enforcementMode() const override { return enforcementMode_; }
    bool shouldStopGenerationOnExit() const override { return shouldStopGenerationOnExit_; }
    std::optional<ByteSet> allowedNextBytes() const override { return currentNode_->firstBytes(); }

    const std::shared_ptr<const SI>& index() const { return index_; }
    const SI::NodePtr& currentNode() const { return currentNode_; }
    MCM completionMode() const { return completionMode_; }
    MTB terminalBehavior() const { return terminalBehavior_; }

    // The lines of the list resource "emoji/<name>.bin" of the main bundle: one zstd frame of
    // UTF-8 text, lines separated by line feeds. Blank lines are dropped; the rest come back
    // sorted by Unicode scalar values.
    static std::vector<std::string> loadEmojiList(std::string_view resourceName);

private:
    std::shared_ptr<const SI> index_;
    SI::NodePtr currentNode_;
    MCM completionMode_;
    MTB terminalBehavior_;
    MM enforcementMode_;
    bool shouldStopGenerationOnExit_;
};

// The first count − n bytes (none when n reaches the count); n must not be negative.
inline std::vector<std::uint8_t> droppingLastBytes(std::span<const std::uint8_t> bytes, std::size_t n) {
    if (n >= bytes.size()) return {};
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(n));
}

}  // namespace quillet
