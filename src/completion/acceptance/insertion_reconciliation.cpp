#include "completion/acceptance/insertion_reconciliation.h"

#include <algorithm>
#include <cstring>

#include "foundation/text/line_breaks.h"
#include "foundation/text/scalar_set.h"
#include "foundation/text/unicode.h"

namespace quillet {
namespace {

// Eight bytes at a time: lines of several thousand bytes are checked in every update cycle.
bool hasNonAscii(std::string_view text) {
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        seen |= word;
    }
    for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
    return (seen & 0x8080808080808080ULL) != 0;
}

// A text in the form canonical comparisons are made on. ASCII is its own decomposed form, and
// every position in it is a grapheme boundary except the one inside a CR LF pair.
class CanonicalText {
public:
    explicit CanonicalText(std::string_view text) : ascii_(!hasNonAscii(text)) {
        if (ascii_) {
            view_ = text;
        } else {
            owned_ = unicode::normalized(text, unicode::NormalizationForm::nfd);
            view_ = owned_;
        }
    }
    CanonicalText(const CanonicalText&) = delete;
    CanonicalText& operator=(const CanonicalText&) = delete;

    std::string_view view() const { return view_; }
    bool isAscii() const { return ascii_; }

    bool isBoundary(std::size_t offset) const {
        if (offset == 0 || offset >= view_.size()) return true;
        if (ascii_) return !(view_[offset - 1] == '\r' && view_[offset] == '\n');
        if (boundaries_.empty()) boundaries_ = unicode::graphemeBoundaries(view_);
        return std::binary_search(boundaries_.begin(), boundaries_.end(), offset);
    }

private:
    bool ascii_;
    std::string owned_;
    std::string_view view_;
    mutable std::vector<std::size_t> boundaries_;
};

bool canonicalHasPrefix(const CanonicalText& text, std::string_view prefix) {
    const CanonicalText p(prefix);
    const auto t = text.view();
    return t.starts_with(p.view()) && text.isBoundary(p.view().size());
}

bool canonicalHasSuffix(const CanonicalText& text, std::string_view suffix) {
    const CanonicalText s(suffix);
    const auto t = text.view();
    return t.ends_with(s.view()) && text.isBoundary(t.size() - s.view().size());
}

bool canonicalContains(const CanonicalText& text, std::string_view part) {
    const CanonicalText p(part);
    const auto t = text.view();
    const auto needle = p.view();
    if (needle.empty()) return true;
    for (auto at = t.find(needle); at != std::string_view::npos; at = t.find(needle, at + 1)) {
        if (text.isBoundary(at) && text.isBoundary(at + needle.size())) return true;
    }
    return false;
}

// The observed line, decomposed once for the many candidates one match tries.
class ObservedLine {
public:
    ObservedLine(std::string_view observed, std::string_view comparison, bool whitespaceInsensitive)
        : whitespaceInsensitive_(whitespaceInsensitive), line_(whitespaceInsensitive ? comparison : observed) {}

    bool matches(std::string_view candidate) const {
        if (!whitespaceInsensitive_) {
            const auto line = line_.view();
            if (!line_.isAscii()) return line == CanonicalText(candidate).view();
            // Decomposition leaves ASCII alone.
            if (!hasNonAscii(candidate)) return line == candidate;
            return line == CanonicalText(candidate).view();
        }
        const auto form = IRC::removingWhitespaceScalars(candidate);
        return form.empty() || canonicalHasSuffix(line_, form);
    }
    bool extends(std::string_view candidate) const {
        if (!whitespaceInsensitive_) return canonicalHasPrefix(line_, candidate);
        return canonicalContains(line_, IRC::removingWhitespaceScalars(candidate));
    }

private:
    bool whitespaceInsensitive_;
    CanonicalText line_;
};

std::size_t deletions(const IRC::EM& edit) {
    return edit.backspaceCount > 0 ? static_cast<std::size_t>(edit.backspaceCount) : 0;
}

}  // namespace

IRC::SessionState IRC::SessionState::init(std::string remainingText, std::vector<EM> pendingMutations) {
    SessionState state{std::move(remainingText), std::move(pendingMutations), {}};
    if (!state.pendingMutations.empty()) state.referenceLine = expectedLine(state.pendingMutations.back());
    return state;
}

IRC::Normalized IRC::normalizedForComparison(std::string_view text, bool whitespaceInsensitive) {
    return {std::string(text), whitespaceInsensitive ? removingWhitespaceScalars(text) : std::string(text)};
}

std::string IRC::removingWhitespaceScalars(std::string_view text) {
    const auto& whiteSpace = ScalarSet::unicodeWhiteSpace();
    std::string out;
    out.reserve(text.size());
    std::size_t keptFrom = 0;  // start of the run of kept bytes not yet copied
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        std::size_t length = 1;
        bool drop = false;
        if (byte >= 0x21 && byte <= 0x7E) {
            // printable ASCII stays without a lookup
        } else if (byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t') {
            drop = true;
        } else {
            const auto scalar = unicode::decodeScalarFast(text, offset);
            length = scalar.length;
            drop = scalar.valid && whiteSpace.contains(scalar.value);
        }
        if (drop) {
            out.append(text.substr(keptFrom, offset - keptFrom));
            keptFrom = offset + length;
        }
        offset += length;
    }
    out.append(text.substr(keptFrom));
    return out;
}

bool IRC::lineMatches(std::string_view observed, std::string_view observedComparison, std::string_view candidate,
                      bool whitespaceInsensitive) {
    return ObservedLine(observed, observedComparison, whitespaceInsensitive).matches(candidate);
}

bool IRC::lineExtends(std::string_view observed, std::string_view observedComparison, std::string_view candidate,
                      bool whitespaceInsensitive) {
    return ObservedLine(observed, observedComparison, whitespaceInsensitive).extends(candidate);
}

IRC::MatchOutcome IRC::match(std::string_view observed, std::string_view observedComparison,
                             const std::vector<EM>& pendingMutations, bool whitespaceInsensitive) {
    if (pendingMutations.empty()) return MatchOutcome::applied();
    const ObservedLine line(observed, observedComparison, whitespaceInsensitive);

    const EM& last = pendingMutations.back();
    const auto expected = expectedLine(last);
    if (line.matches(expected)) return MatchOutcome::applied();
    if (line.extends(expected)) return MatchOutcome::extended();
    const auto spaced = spacedExpectedLine(last);
    if (line.matches(spaced)) return MatchOutcome::applied();
    if (line.extends(spaced)) return MatchOutcome::extended();

    for (std::size_t i = 0; i + 1 < pendingMutations.size(); ++i) {
        const EM& edit = pendingMutations[i];
        if (line.matches(expectedLine(edit)) || line.matches(spacedExpectedLine(edit))) {
            return MatchOutcome::confirmedThrough(i + 1);
        }
    }

    for (const EM& edit : pendingMutations) {
        const auto count = deletions(edit);
        for (std::size_t k = 0; k <= count; ++k) {
            const auto stage = base(edit, k);
            if (line.matches(stage)) return MatchOutcome::inProgress();
            if (stage.empty()) break;  // every later stage is empty too
        }
        // The last line is followed along instead of searched for again after each character.
        const auto inserted = unicode::graphemeBoundaries(edit.insertedText);
        std::string partial = base(edit, count);
        std::size_t lineStart = partial.size() - lastLine(partial).size();
        for (std::size_t i = 1; i + 1 < inserted.size(); ++i) {
            const auto character =
                std::string_view(edit.insertedText).substr(inserted[i - 1], inserted[i] - inserted[i - 1]);
            partial += character;
            if (unicode::isNewlineCharacter(character)) lineStart = partial.size();
            if (line.matches(std::string_view(partial).substr(lineStart))) return MatchOutcome::inProgress();
        }
    }
    return MatchOutcome::unmatched();
}

bool IRC::lineStartAgrees(const SessionState& state, std::optional<std::int64_t> observedLineStart) {
    return !state.referenceLineStart || !observedLineStart || *state.referenceLineStart == *observedLineStart;
}

std::string IRC::base(const EM& edit, std::size_t k) {
    if (k == 0) return edit.baseLastLine;  // no grapheme walk over a long line for plain insertions
    return std::string(unicode::droppingLastCharacters(edit.baseLastLine, k));
}

// Cut after the last line break of the whole edited text: an inserted text that holds a break
// leaves the field's caret line after it, which is the line read back.
std::string IRC::expectedLine(const EM& edit) {
    auto line = base(edit, deletions(edit));
    line += edit.insertedText;
    return std::string(lastLine(line));
}

std::string IRC::spacedExpectedLine(const EM& edit) {
    auto line = base(edit, deletions(edit));
    line += ' ';
    line += edit.insertedText;
    return std::string(lastLine(line));
}

std::string_view IRC::lastLine(std::string_view text) {
    if (text.empty()) return text;
    if (!hasNonAscii(text)) {
        // The ASCII breaks are single bytes (a CR LF pair ends at its LF).
        const char* start = text.data();
        for (const char lineBreak : {'\n', '\r', '\v', '\f'}) {
            const auto* found = static_cast<const char*>(
                memrchr(start, lineBreak, text.size() - static_cast<std::size_t>(start - text.data())));
            if (found) start = found + 1;
        }
        return text.substr(static_cast<std::size_t>(start - text.data()));
    }
    const auto lineBreak = lastLineBreakIndex(text);
    if (!lineBreak) return text;
    return text.substr(unicode::nextGraphemeBoundary(text, *lineBreak));
}

std::optional<std::size_t> IRC::terminalTypedThroughCount(std::string_view observed,
                                                          std::string_view observedComparison,
                                                          std::string_view referenceLine,
                                                          std::string_view remainingText) {
    const auto observedBoundaries = unicode::graphemeBoundaries(observed);
    std::size_t trailingWhitespace = 0;
    for (std::size_t i = observedBoundaries.size() - 1; i > 0; --i) {
        const auto character =
            observed.substr(observedBoundaries[i - 1], observedBoundaries[i] - observedBoundaries[i - 1]);
        if (!unicode::isWhitespaceCharacter(character)) break;
        ++trailingWhitespace;
    }

    const CanonicalText comparison(observedComparison);
    const auto boundaries = unicode::graphemeBoundaries(remainingText);
    std::optional<std::size_t> longest;
    for (std::size_t count = 1; count < boundaries.size(); ++count) {
        const auto prefix = remainingText.substr(0, boundaries[count]);
        bool passes = false;
        if (removingWhitespaceScalars(prefix).empty()) {
            passes = count <= trailingWhitespace;
        } else {
            std::string joined(referenceLine);
            joined += prefix;
            passes = canonicalHasSuffix(comparison, removingWhitespaceScalars(joined));
        }
        if (passes) longest = count;
    }
    return longest;
}

bool IRC::charactersEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return CanonicalText(a).view() == CanonicalText(b).view();
}

bool IRC::hasPrefix(std::string_view text, std::string_view prefix) {
    return canonicalHasPrefix(CanonicalText(text), prefix);
}

bool IRC::hasSuffix(std::string_view text, std::string_view suffix) {
    return canonicalHasSuffix(CanonicalText(text), suffix);
}

bool IRC::contains(std::string_view text, std::string_view part) {
    return canonicalContains(CanonicalText(text), part);
}

}  // namespace quillet
