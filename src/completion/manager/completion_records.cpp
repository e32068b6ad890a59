#include "completion/manager/completion_records.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "foundation/text/unicode.h"

namespace quillet {

namespace {

using ByteSpan = std::span<const std::uint8_t>;

ByteSpan bytesOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// True for an empty prefix; false whenever the prefix is the longer one.
bool beginsWith(ByteSpan sequence, ByteSpan prefix) {
    return prefix.size() <= sequence.size() &&
           (prefix.empty() || std::memcmp(sequence.data(), prefix.data(), prefix.size()) == 0);
}

// Walks a completion's full line (the base line followed by its token bytes) without joining it.
class FullLine {
public:
    FullLine(ByteSpan base, const TZS& completion) : base_(base), tokens_(completion.tokens) {}

    std::size_t size() const {
        std::size_t total = base_.size();
        for (const TWP& token : tokens_) total += token.bytes.size();
        return total;
    }

    // Whether the line begins with the pieces, one after the other.
    bool beginsWith(std::initializer_list<ByteSpan> pieces) const {
        ByteSpan segment = base_;
        std::size_t next = 0;  // the token after segment
        for (ByteSpan piece : pieces) {
            while (!piece.empty()) {
                while (segment.empty()) {
                    if (next == tokens_.size()) return false;
                    segment = tokens_[next++].bytes;
                }
                std::size_t n = std::min(segment.size(), piece.size());
                if (std::memcmp(segment.data(), piece.data(), n) != 0) return false;
                segment = segment.subspan(n);
                piece = piece.subspan(n);
            }
        }
        return true;
    }

private:
    ByteSpan base_;
    const std::vector<TWP>& tokens_;
};

}  // namespace

bool CompletionManagerRecords::DisplayedAcceptSnapshot::isPlainRegularCompletion() const {
    return completionRequest.completionType.isRegular() && !autocorrect.has_value();
}

std::optional<std::string> CompletionManagerRecords::DisplayedAcceptSnapshot::untypedRemainder(ByteSpan typed) const {
    ByteSpan base = bytesOf(userInputLastLine);
    if (!beginsWith(typed, base)) return std::nullopt;
    // The displayed line is base followed by completionText; typed already begins with base.
    ByteSpan shown = bytesOf(completionText);
    ByteSpan typedPastBase = typed.subspan(base.size());
    if (typedPastBase.size() >= shown.size() || !beginsWith(shown, typedPastBase)) return std::nullopt;
    return unicode::decodeUtf8(shown.subspan(typedPastBase.size()));
}

bool CompletionManagerRecords::DisplayedAcceptSnapshot::stillMatches(const CompletionResult& result,
                                                                     ByteSpan typed) const {
    ByteSpan base = result.userInputLastLine;
    if (!beginsWith(typed, base)) return false;
    const CompletionResult::Completion* match = firstCompletionMatching(typed, result);
    if (match == nullptr) return false;
    FullLine fullLine(base, match->tokenizedString);
    return userInputLastLine.size() + completionText.size() < fullLine.size() &&
           fullLine.beginsWith({bytesOf(userInputLastLine), bytesOf(completionText)});
}

const CompletionManagerRecords::CompletionResult::Completion* CompletionManagerRecords::firstCompletionMatching(
    ByteSpan bytes, const CompletionResult& result) {
    // Every full line begins with the base line: compare it with the typed bytes once, not once
    // per completion.
    ByteSpan base = result.userInputLastLine;
    const std::size_t common = std::min(base.size(), bytes.size());
    if (!beginsWith(base, bytes.first(common))) return nullptr;
    const ByteSpan rest = bytes.subspan(common);
    for (const CompletionResult::Completion& completion : result.completions) {
        const std::vector<TWP>& tokens = completion.tokenizedString.tokens;
        if (tokens.empty()) {
            // Only a full line equal to the typed bytes.
            if (base.size() == bytes.size()) return &completion;
        } else if (rest.empty() || FullLine({}, completion.tokenizedString).beginsWith({rest})) {
            return &completion;
        }
    }
    return nullptr;
}

}  // namespace quillet
