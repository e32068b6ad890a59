/*
 * Compares the latest input line with a fixed reference and answers keep, extend or abort. The
 * comparison itself works on a copy of the line, and makeInputCheck() binds it to one reference
 * and one reusable buffer, so that a caller can repeat the check without arguments. A missing line
 * counts as unchanged. A separate helper turns the end of a byte string into quoted text for
 * debugging.
 */
#include "completion/cycle/input_check.h"

#include <memory>
#include <utility>

#include "completion/cycle/byte_prefix_relation.h"
#include "completion/manager/completion_manager.h"
#include "foundation/text/unicode.h"

namespace quillet {

InputCheck bytePrefixRelation(const Locked<std::optional<Bytes>>& latestInput, std::span<const std::uint8_t> reference,
                              bool abortOnRetraction, Bytes& scratch) {
    const bool present = latestInput.withLock([&](const std::optional<Bytes>& line) {
        if (!line) return false;
        // Copied under the lock and compared after it, so whoever writes the line waits only for
        // the copy.
        scratch.assign(line->begin(), line->end());
        return true;
    });
    if (!present) return InputCheck::keep();
    BytePrefixRelation relation = bytePrefixRelation(reference, scratch);
    switch (relation.kind) {
        case BytePrefixRelation::Kind::equal:
            return InputCheck::keep();
        case BytePrefixRelation::Kind::extends:
            return InputCheck::extend(std::move(relation.extra));
        case BytePrefixRelation::Kind::retracted:
            // With the reference "abc" and the line "ab", the flag decides between abort and keep;
            // a line "abx" aborts either way.
            return abortOnRetraction ? InputCheck::abort() : InputCheck::keep();
        case BytePrefixRelation::Kind::diverged:
            break;
    }
    return InputCheck::abort();
}

InputCheck bytePrefixRelation(const Locked<std::optional<Bytes>>& latestInput, std::span<const std::uint8_t> reference,
                              bool abortOnRetraction) {
    Bytes scratch;
    return bytePrefixRelation(latestInput, reference, abortOnRetraction, scratch);
}

std::function<InputCheck()> CompletionManager::makeInputCheck(
    Bytes reference, bool abortOnRetraction, std::shared_ptr<Locked<std::optional<Bytes>>> latestInput) {
    // Room for a few typed keys beyond the line, so that the copy does not grow while typing.
    Bytes scratch;
    scratch.reserve(reference.size() + 64);
    // The closure is mutable because each call overwrites its own scratch buffer, so one closure
    // must not be called from two threads at once.
    return [latestInput = std::move(latestInput), reference = std::move(reference), abortOnRetraction,
            scratch = std::move(scratch)]() mutable {
        return bytePrefixRelation(*latestInput, reference, abortOnRetraction, scratch);
    };
}

std::string debugQuotedTail(std::span<const std::uint8_t> bytes, std::size_t maxCharacters) {
    std::optional<std::string> text = unicode::decodeUtf8(bytes);
    if (!text) text = std::to_string(bytes.size()) + "B>";
    const std::string_view tail = unicode::graphemeSuffix(*text, maxCharacters);
    std::string quoted = "\"";
    // The mark shows that the front was cut: "hello" with a limit of 3 gives "…llo" in quotes.
    if (tail.size() < text->size()) quoted += "…";
    for (const char c : tail) {
        if (c == '\n') {
            quoted += "⏎";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

}  // namespace quillet
