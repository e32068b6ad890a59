/*
 * Matches bytes against a trie by walking from a current node, and loads the entry list such a
 * trie can be built from. A single walk serves both queries: accepting reduces its outcome to yes
 * or no, while matching turns it into an advanced matcher, an exit or a refusal. An advanced
 * matcher shares the index and settings of the old one and differs only in its node, so advancing
 * is cheap and the old matcher stays valid. Loading the list is independent of any matcher.
 */
#include "generation/constraints/trie_matcher.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/codecs/zstd.h"
#include "foundation/text/unicode.h"
#include "platform/system/bundle.h"
#include "platform/system/files.h"

namespace quillet {

SM::EmojiMatcherError::EmojiMatcherError(Kind kind, const std::string& what, std::string resourceName)
    : Error(what), kind_(kind), resourceName_(std::move(resourceName)) {}

SM::EmojiMatcherError SM::EmojiMatcherError::resourceNotFound(std::string resourceName) {
    // The name is the program's own resource name, never user text.
    // The message is made first: the order in which arguments are evaluated is unspecified.
    std::string message = "emoji list resource not found: " + resourceName;
    return EmojiMatcherError(Kind::resourceNotFound, message, std::move(resourceName));
}

SM::EmojiMatcherError SM::EmojiMatcherError::invalidUTF8Encoding() {
    return EmojiMatcherError(Kind::invalidUTF8Encoding, "emoji list is not valid UTF-8", {});
}

SM::SM(Private, std::shared_ptr<const SI> index, SI::NodePtr currentNode, MCM completionMode, MTB terminalBehavior,
       MM enforcementMode, bool shouldStopGenerationOnExit)
    : index_(std::move(index)),
      currentNode_(std::move(currentNode)),
      completionMode_(completionMode),
      terminalBehavior_(terminalBehavior),
      enforcementMode_(enforcementMode),
      shouldStopGenerationOnExit_(shouldStopGenerationOnExit) {}

std::shared_ptr<const SM> SM::make(std::shared_ptr<const SI> index, SI::NodePtr currentNode, MCM completionMode,
                                   MTB terminalBehavior, MM enforcementMode, bool shouldStopGenerationOnExit) {
    return std::make_shared<const SM>(Private{}, std::move(index), std::move(currentNode), completionMode,
                                      terminalBehavior, enforcementMode, shouldStopGenerationOnExit);
}

std::shared_ptr<const SM> SM::make(std::shared_ptr<const SI> index, MCM completionMode, MTB terminalBehavior,
                                   MM enforcementMode, bool shouldStopGenerationOnExit) {
    // The root is copied out before the index is moved, since the moved-from pointer would be
    // null.
    SI::NodePtr root = index->root();
    return make(std::move(index), std::move(root), completionMode, terminalBehavior, enforcementMode,
                shouldStopGenerationOnExit);
}

// Follows edges until the bytes run out, a byte does not fit or, if asked, an entry ends with
// bytes to spare. With entries "ab" and "abc", the bytes "abc" exit after "ab" with "c" left over
// when exitAtTerminal is set, and otherwise reach the node of "abc".
SM::WalkResult SM::walk(const SI::NodePtr& start, std::span<const std::uint8_t> bytes, bool exitAtTerminal) {
    SI::NodePtr node = start;
    while (true) {
        if (bytes.empty()) return Reached{std::move(node)};
        const SI::Edge* edge = node->edgeStartingWith(bytes.front());
        // Sibling labels never share a first byte, so there is no other edge to try and no
        // backtracking.
        if (edge == nullptr) return Failed{};
        const auto& label = edge->bytes;
        const std::size_t n = std::min(label.size(), bytes.size());
        std::size_t p = 0;
        while (p < n && label[p] == bytes[p]) ++p;
        if (p < label.size()) {
            if (p < bytes.size()) return Failed{};
            // The bytes ended inside the label. For label "abc" and bytes "a", the new node has
            // one edge "bc" to the same child. The shared trie is left untouched, as other
            // matchers may be reading it.
            auto detached = std::make_shared<SI::Node>();
            detached->edges.push_back(SI::Edge{
                std::vector<std::uint8_t>(label.begin() + static_cast<std::ptrdiff_t>(p), label.end()), edge->node});
            return Reached{std::move(detached)};
        }
        // Ending exactly on a node counts as reached even if an entry ends there; the caller
        // decides whether that is an exit.
        if (p == bytes.size()) return Reached{edge->node};
        if (exitAtTerminal && edge->node->isTerminal) {
            return ExitedAt{edge->node,
                            std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(p), bytes.end())};
        }
        // The child's pointer is copied out first, because the edge lives inside the node that is
        // being let go.
        SI::NodePtr child = edge->node;
        node = std::move(child);
        bytes = bytes.subspan(p);
    }
}

bool SM::accepts(std::span<const std::uint8_t> bytes) const {
    // Empty input is accepted only where the output may end, although matching the same empty
    // input returns the matcher itself.
    if (bytes.empty()) return isSatisfied();
    const WalkResult result = walk(currentNode_, bytes, terminalBehavior_ == MTB::exitAtTerminal);
    return !std::holds_alternative<Failed>(result);
}

MR SM::matching(std::span<const std::uint8_t> bytes) const {
    if (bytes.empty()) return MR::remainingMatcher(shared_from_this());
    WalkResult result = walk(currentNode_, bytes, terminalBehavior_ == MTB::exitAtTerminal);
    if (auto* reached = std::get_if<Reached>(&result)) {
        // Under stayInIndex a matcher stays active even on a node without edges, where any further
        // byte is inadmissible.
        if (terminalBehavior_ == MTB::exitAtTerminal && reached->node->isTerminal) return MR::exited();
        return MR::remainingMatcher(make(index_, std::move(reached->node), completionMode_, terminalBehavior_,
                                         enforcementMode_, shouldStopGenerationOnExit_));
    }
    if (auto* exited = std::get_if<ExitedAt>(&result)) return MR::exited(std::move(exited->remainingBytes));
    return MR::inadmissible();
}

// A position inside a label is a detached node that is not terminal, so under strict the output
// cannot end there.
bool SM::isSatisfied() const { return completionMode_ == MCM::partial || currentNode_->isTerminal; }

std::vector<std::string> SM::loadEmojiList(std::string_view resourceName) {
    const auto url = Bundle::main().url(resourceName, "bin", "emoji");
    if (!url) throw EmojiMatcherError::resourceNotFound(std::string(resourceName));
    std::error_code error;
    const auto data = readFile(*url, &error);
    if (!data) {
        // If the read failed without setting a code, a general I/O error stands in, so the
        // exception never carries a code that means success.
        throw std::filesystem::filesystem_error("cannot read the emoji list", *url,
                                                error ? error : std::make_error_code(std::errc::io_error));
    }
    const Bytes text = Zstd::decompress(*data);
    auto decoded = unicode::decodeUtf8(text);
    if (!decoded) throw EmojiMatcherError::invalidUTF8Encoding();

    std::vector<std::string> lines;
    std::size_t start = 0;
    const std::string& s = *decoded;
    while (start <= s.size()) {
        // Without a further line feed, find returns npos, and the minimum turns that into the
        // text's end, so an unterminated last line is kept. For "a\n\nb" the ranges are 0 to 1,
        // then 2 to 2, which is blank and dropped, then 3 to 4; start becomes 5 and the loop ends.
        const std::size_t end = std::min(s.find('\n', start), s.size());
        if (end > start) lines.emplace_back(s, start, end - start);
        start = end + 1;
    }
    // Byte order of valid UTF-8 is the order of its scalar values (std::string compares as
    // unsigned bytes).
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace quillet
