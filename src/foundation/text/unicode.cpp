/*
 * Gives the program its Unicode operations on UTF-8 text, mostly through ICU: scalars, UTF-16
 * offsets, grapheme clusters, properties, case, collation, normalisation, words and escaping.
 * Positions are byte offsets unless a name says UTF-16, and decoding reads malformed bytes as
 * U+FFFD. Cluster functions handle simple text themselves and hand the rest to a break iterator
 * that is cached per thread and pointed at the new text by each call. Where ICU fails, simpler
 * answers stand in: scalars for clusters, the unchanged text for case mapping and normalisation,
 * case folding for collation.
 */
#include "foundation/text/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace quillet::unicode {

namespace {

// ICU iterators and collators are not safe to share between threads while in use, and are costly to
// create, so each thread keeps its own.
enum class BreakKind { character, word };

std::unique_ptr<icu::BreakIterator> makeBreakIterator(BreakKind kind, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(kind == BreakKind::character
                                                     ? icu::BreakIterator::createCharacterInstance(locale, status)
                                                     : icu::BreakIterator::createWordInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    return iterator;
}

// The thread owns the iterator and callers only borrow it. The next call that sets a text moves it
// away from the current one, so two walks on one thread must not overlap. If creation fails, the
// null is kept and not tried again.
icu::BreakIterator* characterBreaker() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator =
        makeBreakIterator(BreakKind::character, icu::Locale::getRoot());
    return iterator.get();
}

icu::BreakIterator* wordBreaker(std::string_view localeIdentifier) {
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::BreakIterator>> iterators;
    std::string key(localeIdentifier);
    auto found = iterators.find(key);
    if (found == iterators.end()) {
        // The empty identifier means the root locale here, whereas the collation functions below
        // take it as ICU's default locale.
        icu::Locale locale = key.empty() ? icu::Locale::getRoot() : icu::Locale::createCanonical(key.c_str());
        found = iterators.emplace(key, makeBreakIterator(BreakKind::word, locale)).first;
    }
    return found->second.get();
}

// Points `iterator` at UTF-8 text; boundaries come back as byte offsets.
bool setUtf8Text(icu::BreakIterator& iterator, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_SUCCESS(status)) iterator.setText(&utext, status);
    // Closing is fine at this point because setText keeps its own shallow clone of the UText. The
    // clone still refers to the caller's bytes, so these must stay alive and unchanged while the
    // iterator is in use.
    utext_close(&utext);
    return U_SUCCESS(status);
}

// The cast matters where char is signed: a byte such as 0xC3 would be negative and so pass as
// below 0x80.
bool isAsciiByte(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string asciiUppercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

enum class CaseOperation { lower, upper, fold };

std::string mapCase(std::string_view text, CaseOperation operation) {
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    switch (operation) {
        case CaseOperation::lower:
            // The empty locale name selects the root rules, so the result does not depend on the
            // machine's language; under Turkish rules, for example, "I" would become a dotless i.
            icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
            break;
        case CaseOperation::upper:
            icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
            break;
        case CaseOperation::fold:
            icu::CaseMap::utf8Fold(0, piece, sink, nullptr, status);
            break;
    }
    // The sink may already have received part of the result, so a failure returns the input and
    // not `out`.
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

std::weak_ordering toOrdering(int comparison) {
    if (comparison < 0) return std::weak_ordering::less;
    if (comparison > 0) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

// ICU owns these shared instances, so callers must not delete them.
const icu::Normalizer2* normalizer(NormalizationForm form) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = nullptr;
    switch (form) {
        case NormalizationForm::nfc:
            instance = icu::Normalizer2::getNFCInstance(status);
            break;
        case NormalizationForm::nfd:
            instance = icu::Normalizer2::getNFDInstance(status);
            break;
        case NormalizationForm::nfkc:
            instance = icu::Normalizer2::getNFKCInstance(status);
            break;
        case NormalizationForm::nfkd:
            instance = icu::Normalizer2::getNFKDInstance(status);
            break;
    }
    return U_SUCCESS(status) ? instance : nullptr;
}

}  // namespace

// ---- Scalars -------------------------------------------------------------------------------------

DecodedScalar decodeScalar(std::string_view text, std::size_t offset) {
    // The offset must lie below text.size(), because U8_NEXT reads the first byte before it looks
    // at the length. Malformed bytes give U+FFFD with `valid` false and a length of at least one,
    // so loops that add the length still move on.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + offset);
    // No scalar is longer than four bytes, so the window keeps the index arithmetic in 32 bits.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size() - offset, 4));
    int32_t index = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, index, length, c);
    if (c < 0) return {kReplacementCharacter, static_cast<std::size_t>(index), false};
    return {static_cast<Scalar>(c), static_cast<std::size_t>(index), true};
}

DecodedScalar decodeScalarBefore(std::string_view text, std::size_t offset) {
    // The offset must be above 0. The index counts inside a window of at most four bytes: for "aé"
    // at offset 3 the window holds 3 bytes, U8_PREV moves the index from 3 to 1, and the length is
    // 2.
    const std::size_t back = std::min<std::size_t>(offset, 4);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + offset - back);
    auto index = static_cast<int32_t>(back);
    UChar32 c = 0;
    U8_PREV(bytes, 0, index, c);
    const auto length = static_cast<std::size_t>(static_cast<int32_t>(back) - index);
    if (c < 0) return {kReplacementCharacter, length, false};
    return {static_cast<Scalar>(c), length, true};
}

void appendScalar(std::string& out, Scalar scalar) {
    // U8_APPEND_UNSAFE checks nothing, so surrogates and values above U+10FFFF are replaced before
    // they reach it.
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = kReplacementCharacter;
    char buffer[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(scalar));
    out.append(buffer, static_cast<std::size_t>(length));
}

std::string fromScalar(Scalar scalar) {
    std::string out;
    appendScalar(out, scalar);
    return out;
}

std::string fromScalars(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (Scalar c : scalars) appendScalar(out, c);
    return out;
}

std::u32string toScalars(std::string_view text) {
    std::u32string out;
    // A text has no more scalars than bytes, so this reservation is enough.
    out.reserve(text.size());
    for (Scalar c : scalars(text)) out.push_back(c);
    return out;
}

std::size_t scalarCount(std::string_view text) {
    std::size_t count = 0;
    for (auto it = scalars(text).begin(), end = scalars(text).end(); it != end; ++it) ++count;
    return count;
}

std::optional<Scalar> firstScalar(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return decodeScalarFast(text, 0).value;
}

std::optional<Scalar> lastScalar(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return decodeScalarBefore(text, text.size()).value;
}

bool isAscii(std::string_view text) { return std::all_of(text.begin(), text.end(), isAsciiByte); }

bool isValidUtf8(std::string_view bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        if (isAsciiByte(bytes[offset])) {
            ++offset;
            continue;
        }
        // U8_NEXT also rejects overlong forms, encoded surrogates and sequences cut off at the
        // end, so these make the text invalid. An empty text is valid.
        const DecodedScalar decoded = decodeScalar(bytes, offset);
        if (!decoded.valid) return false;
        offset += decoded.length;
    }
    return true;
}

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    return isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> decodeUtf8(std::span<const std::uint8_t> bytes) {
    if (!isValidUtf8(bytes)) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string repairUtf8(std::string_view bytes) {
    std::string out;
    // Only a first estimate: a single bad byte grows into the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const DecodedScalar decoded = decodeScalarFast(bytes, offset);
        if (decoded.valid) {
            out.append(bytes.substr(offset, decoded.length));
        } else {
            appendScalar(out, kReplacementCharacter);
        }
        offset += decoded.length;
    }
    return out;
}

// ---- UTF-16 --------------------------------------------------------------------------------------

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (Scalar c : scalars(text)) units += c >= 0x10000 ? 2 : 1;
    return units;
}

std::size_t utf16OffsetFromByteOffset(std::string_view text, std::size_t byteOffset) {
    std::size_t units = 0;
    for (auto it = scalars(text).begin(), end = scalars(text).end(); it != end; ++it) {
        // A scalar counts only when it ends at or before the offset, so an offset inside one
        // rounds down to its start. In "a😀", whose emoji covers bytes 1 to 4, byte offset 3 gives
        // 1 and byte offset 5 gives 3. Offsets past the end give the full length.
        if (it.offset() + it.length() > byteOffset) break;
        units += *it >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::optional<std::size_t> byteOffsetFromUtf16Offset(std::string_view text, std::size_t utf16Offset) {
    std::size_t units = 0;
    for (auto it = scalars(text).begin(), end = scalars(text).end(); it != end; ++it) {
        if (units == utf16Offset) return it.offset();
        // The count has jumped over the offset, which therefore lies between the two halves of a
        // surrogate pair and has no byte position.
        if (units > utf16Offset) return std::nullopt;
        units += *it >= 0x10000 ? 2 : 1;
    }
    // The end of the text is a valid position too, but the loop stops before it can report it.
    if (units == utf16Offset) return text.size();
    return std::nullopt;
}

std::u16string toUtf16(std::string_view text) {
    if (text.empty()) return {};
    std::u16string out(text.size(), u'\0');  // never more units than bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // ASCII text fills the buffer exactly and leaves no room for a terminating NUL. ICU reports
    // that as a warning and not as a failure, and the length it returns is what counts.
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), kReplacementCharacter, nullptr, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    // The leading false marks the buffer as not NUL-terminated and makes the UnicodeString a
    // read-only alias of `text`, so the UTF-16 is not copied before it is converted.
    icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

// ---- Grapheme clusters ---------------------------------------------------------------------------

namespace {

// Below U+0300 no scalar joins a neighbour in a cluster (no combining marks, joiners, Hangul jamo,
// regional indicators or prepended marks), so each such scalar is a cluster of its own, except that
// CR LF is one. Their UTF-8 never uses a byte of 0xCC or above. This keeps ICU out of Latin text.
bool hasSimpleClusters(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) < 0xCC; });
}

// Only the lead byte is examined, so the offset must be at the start of a scalar. The end of the
// text counts as simple, since nothing follows that could join the cluster before it.
bool isSimpleLead(std::string_view text, std::size_t offset) {
    return offset >= text.size() || static_cast<unsigned char>(text[offset]) < 0xCC;
}

// Takes one scalar, or CR LF together, and needs an offset below text.size(). Without break data
// it also serves text that is not simple, where it may split a cluster into its scalars.
std::size_t nextSimpleBoundary(std::string_view text, std::size_t offset) {
    if (text[offset] == '\r' && offset + 1 < text.size() && text[offset + 1] == '\n') return offset + 2;
    return offset + decodeScalarFast(text, offset).length;
}

std::size_t previousSimpleBoundary(std::string_view text, std::size_t offset) {
    // Mirrors the CR LF rule of nextSimpleBoundary, so that walks from either end of a simple text
    // agree on its boundaries.
    if (offset >= 2 && text[offset - 1] == '\n' && text[offset - 2] == '\r') return offset - 2;
    return offset - decodeScalarBefore(text, offset).length;
}

// The character iterator over `text`, or null when ICU's break data is missing (then scalars stand in).
icu::BreakIterator* characterBreakerOver(std::string_view text) {
    icu::BreakIterator* iterator = characterBreaker();
    if (iterator == nullptr || !setUtf8Text(*iterator, text)) return nullptr;
    return iterator;
}

}  // namespace

std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries;
    // Clusters take at least one byte, so there are at most as many as bytes, plus the leading 0.
    boundaries.reserve(text.size() + 1);
    // The list starts with 0 and ends with text.size(), one entry more than there are clusters; an
    // empty text has the single entry 0.
    boundaries.push_back(0);
    if (text.empty()) return boundaries;
    icu::BreakIterator* iterator = hasSimpleClusters(text) ? nullptr : characterBreakerOver(text);
    if (iterator == nullptr) {
        for (std::size_t offset = 0; offset < text.size();) {
            offset = nextSimpleBoundary(text, offset);
            boundaries.push_back(offset);
        }
        return boundaries;
    }
    iterator->first();
    for (int32_t b = iterator->next(); b != icu::BreakIterator::DONE; b = iterator->next()) {
        boundaries.push_back(static_cast<std::size_t>(b));
    }
    return boundaries;
}

// The byte count is a limit that cannot cut the result short, since a cluster takes at least one
// byte.
std::size_t graphemeCount(std::string_view text) { return graphemeCountUpTo(text, text.size()); }

std::size_t graphemeCountUpTo(std::string_view text, std::size_t limit) {
    // Between two simple scalars there is always a boundary, so the walk needs no break data
    // until it meets another byte, and it never reads past the limit: callers bound long texts
    // this way on every keystroke.
    std::size_t count = 0;
    std::size_t offset = 0;
    while (count < limit && offset < text.size() && isSimpleLead(text, offset)) {
        const std::size_t next = nextSimpleBoundary(text, offset);
        // A scalar is counted only once the next one is known not to join it. In "abe" followed by
        // U+0301, "a" and "b" are counted, but the mark's lead byte 0xCC stops the walk before
        // "e". ICU then continues from offset 2 and finds the last cluster, which makes 3.
        if (!isSimpleLead(text, next)) break;
        offset = next;
        ++count;
    }
    // A count already at the limit, including a limit of 0, must return here: the loop below
    // compares only after adding one and would step over it.
    if (count == limit || offset >= text.size()) return count;
    icu::BreakIterator* iterator = characterBreakerOver(text);
    if (iterator == nullptr) {
        for (; offset < text.size() && count < limit; ++count) offset = nextSimpleBoundary(text, offset);
        return count;
    }
    // The offset is a known boundary, so following() yields the end of the first cluster not yet
    // counted.
    for (int32_t b = iterator->following(static_cast<int32_t>(offset)); b != icu::BreakIterator::DONE;
         b = iterator->next()) {
        if (++count == limit) break;
    }
    return count;
}

std::size_t nextGraphemeBoundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    if (isSimpleLead(text, offset)) {
        const std::size_t next = nextSimpleBoundary(text, offset);
        // Both neighbours must be simple: the "e" before a combining accent is simple itself, but
        // its cluster goes on.
        if (isSimpleLead(text, next)) return next;
    }
    icu::BreakIterator* iterator = characterBreakerOver(text);
    if (iterator == nullptr) return nextSimpleBoundary(text, offset);
    const int32_t next = iterator->following(static_cast<int32_t>(offset));
    return next == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(next);
}

std::size_t previousGraphemeBoundary(std::string_view text, std::size_t offset) {
    std::size_t before = 0;
    // Lists the boundaries of the whole text from its start, so the cost grows with the text and
    // not with the offset. With boundaries 0, 3 and 6, offset 5 gives 3 and offset 3 gives 0;
    // offset 0 stays 0.
    for (const std::size_t boundary : graphemeBoundaries(text)) {
        if (boundary >= offset) break;
        before = boundary;
    }
    return before;
}

std::string_view graphemeAt(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return {};
    return text.substr(offset, nextGraphemeBoundary(text, offset) - offset);
}

std::size_t graphemePrefixLength(std::string_view text, std::size_t count) {
    icu::BreakIterator* iterator = hasSimpleClusters(text) ? nullptr : characterBreakerOver(text);
    if (iterator == nullptr) {
        std::size_t offset = 0;
        for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
            offset = nextSimpleBoundary(text, offset);
        }
        return offset;
    }
    int32_t offset = iterator->first();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t next = iterator->next();
        // The text has fewer characters than asked for, so the prefix is all of it.
        if (next == icu::BreakIterator::DONE) break;
        offset = next;
    }
    return static_cast<std::size_t>(offset);
}

std::string_view graphemePrefix(std::string_view text, std::size_t count) {
    return text.substr(0, graphemePrefixLength(text, count));
}

std::string_view graphemeSuffix(std::string_view text, std::size_t count) {
    icu::BreakIterator* iterator = hasSimpleClusters(text) ? nullptr : characterBreakerOver(text);
    if (iterator == nullptr) {
        std::size_t offset = text.size();
        for (std::size_t taken = 0; taken < count && offset > 0; ++taken) {
            offset = previousSimpleBoundary(text, offset);
        }
        return text.substr(offset);
    }
    // Backwards from the end, so that a long text is read only as far as needed.
    int32_t offset = iterator->last();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t previous = iterator->previous();
        if (previous == icu::BreakIterator::DONE) break;
        offset = previous;
    }
    return text.substr(static_cast<std::size_t>(offset));
}

std::string_view droppingLastCharacters(std::string_view text, std::size_t count) {
    // A count beyond the length makes the suffix the whole text, and the result is then empty.
    return text.substr(0, text.size() - graphemeSuffix(text, count).size());
}

// ---- Character properties ------------------------------------------------------------------------

bool isWhiteSpace(Scalar scalar) {
    if (scalar < 0x80) return scalar == ' ' || (scalar >= 0x09 && scalar <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool isAlphabetic(Scalar scalar) {
    if (scalar < 0x80) return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z');
    // The Alphabetic property is wider than the letter categories; it also covers letter numbers
    // such as the Roman numeral U+2160.
    return u_isUAlphabetic(static_cast<UChar32>(scalar));
}

bool isUppercase(Scalar scalar) {
    if (scalar < 0x80) return scalar >= 'A' && scalar <= 'Z';
    return u_isUUppercase(static_cast<UChar32>(scalar));
}

bool isLowercase(Scalar scalar) {
    if (scalar < 0x80) return scalar >= 'a' && scalar <= 'z';
    return u_isULowercase(static_cast<UChar32>(scalar));
}

bool isDefaultIgnorable(Scalar scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool isLetterNumberPunctuationOrSymbol(Scalar scalar) {
    constexpr std::uint32_t wanted = U_GC_L_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
    // U_GET_GC_MASK sets the one bit of the scalar's general category, so a single AND tests all
    // four groups. Marks, separators and control or format characters fail.
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & wanted) != 0;
}

bool containsControlCharacter(std::string_view text) {
    // Format characters count here as well as controls, so a zero-width joiner inside an emoji
    // sequence makes the answer true. isControlCharacter below is narrower and does not include
    // it.
    constexpr std::uint32_t control = U_GC_CC_MASK | U_GC_CF_MASK;
    for (const Scalar scalar : scalars(text)) {
        if ((U_GET_GC_MASK(static_cast<UChar32>(scalar)) & control) != 0) return true;
    }
    return false;
}

bool isDecimalDigit(Scalar scalar) {
    if (scalar < 0x80) return scalar >= '0' && scalar <= '9';
    // Decimal digits of other scripts count too, such as the Arabic-Indic U+0660.
    return u_isdigit(static_cast<UChar32>(scalar));
}

bool isWhitespaceOrNewline(Scalar scalar) {
    if (scalar < 0x80) return scalar == ' ' || (scalar >= 0x09 && scalar <= 0x0D);
    // U+0085 has the category of a control character, so the separator categories below would miss
    // it.
    if (scalar == 0x85) return true;
    const int8_t type = u_charType(static_cast<UChar32>(scalar));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isLineBreak(Scalar scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

// The Emoji property also covers the ASCII digits, "#" and "*", because they can begin keycap
// sequences, so a true answer does not mean that the scalar is drawn as a picture.
bool isEmoji(Scalar scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI); }

bool isEmojiPresentation(Scalar scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI_PRESENTATION);
}

bool isEmojiModifier(Scalar scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI_MODIFIER); }

bool isEmojiModifierBase(Scalar scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI_MODIFIER_BASE);
}

bool isLetterCharacter(std::string_view character) {
    // The first scalar decides for the whole cluster, so "e" with a combining accent is a letter.
    // The two tests below work the same way.
    return !character.empty() && isAlphabetic(decodeScalarFast(character, 0).value);
}

bool isWhitespaceCharacter(std::string_view character) {
    return !character.empty() && isWhiteSpace(decodeScalarFast(character, 0).value);
}

bool isNewlineCharacter(std::string_view character) {
    return !character.empty() && isLineBreak(decodeScalarFast(character, 0).value);
}

bool isWholeNumberCharacter(std::string_view character) {
    if (character.empty()) return false;
    const DecodedScalar first = decodeScalarFast(character, 0);
    if (first.length != character.size()) return false;
    const double value = u_getNumericValue(static_cast<UChar32>(first.value));
    // ICU's mark for "no value" is itself a whole number, so it has to be ruled out before the
    // trunc test. U+00BD is one half and fails, while the Roman numeral U+2167 is 8 and passes.
    return value != U_NO_NUMERIC_VALUE && value == std::trunc(value);
}

bool isUppercaseCharacter(std::string_view character) {
    if (character.empty()) return false;
    const DecodedScalar first = decodeScalarFast(character, 0);
    if (first.length == character.size()) return isUppercase(first.value);
    // A cluster of several scalars has no property of its own, so the mappings decide: uppercasing
    // must leave it alone and lowercasing must change it. The second condition keeps out clusters
    // without case, such as emoji sequences.
    return uppercased(character) == character && lowercased(character) != character;
}

bool isLowercaseCharacter(std::string_view character) {
    if (character.empty()) return false;
    const DecodedScalar first = decodeScalarFast(character, 0);
    if (first.length == character.size()) return isLowercase(first.value);
    return lowercased(character) == character && uppercased(character) != character;
}

// ---- Case ----------------------------------------------------------------------------------------

std::string lowercased(std::string_view text) {
    if (isAscii(text)) return asciiLowercased(text);
    return mapCase(text, CaseOperation::lower);
}

std::string uppercased(std::string_view text) {
    if (isAscii(text)) return asciiUppercased(text);
    return mapCase(text, CaseOperation::upper);
}

std::string caseFolded(std::string_view text) {
    if (isAscii(text)) return asciiLowercased(text);
    // Folding can lengthen the text: "ß" becomes "ss", so "Straße" and "STRASSE" fold alike, which
    // lowercasing would not achieve.
    return mapCase(text, CaseOperation::fold);
}

std::weak_ordering compareCaseInsensitive(std::string_view a, std::string_view b) {
    // UTF-8 byte order is scalar order.
    return toOrdering(caseFolded(a).compare(caseFolded(b)));
}

std::weak_ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b,
                                                   std::string_view localeIdentifier) {
    // Kept per thread and locale. An empty identifier stores the default locale's collator at its
    // first use on the thread, so a later change of that default is not seen. A failed creation is
    // stored as null and leads to the case-folded comparison below.
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::Collator>> collators;
    std::string key(localeIdentifier);
    auto found = collators.find(key);
    if (found == collators.end()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = key.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(key.c_str());
        std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) collator.reset();
        // Secondary strength ignores case but keeps accents: "a" equals "A" and differs from "á".
        if (collator) collator->setStrength(icu::Collator::SECONDARY);
        found = collators.emplace(key, std::move(collator)).first;
    }
    if (!found->second) return compareCaseInsensitive(a, b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        found->second->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return compareCaseInsensitive(a, b);
    return toOrdering(result);
}

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part, std::string_view localeIdentifier) {
    // An empty part is never found here, unlike in an ordinary substring search, where it matches
    // everywhere.
    if (part.empty() || text.empty()) return false;
    const icu::UnicodeString haystack =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::UnicodeString needle =
        icu::UnicodeString::fromUTF8(icu::StringPiece(part.data(), static_cast<int32_t>(part.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = localeIdentifier.empty()
                                   ? icu::Locale::getDefault()
                                   : icu::Locale::createCanonical(std::string(localeIdentifier).c_str());
    icu::StringSearch search(needle, haystack, locale, nullptr, status);
    if (U_SUCCESS(status)) {
        search.getCollator()->setStrength(icu::Collator::SECONDARY);
        // The search prepared its pattern with the collator's earlier strength, and reset() makes
        // it take up the new one.
        search.reset();
        const int32_t found = search.first(status);
        if (U_SUCCESS(status)) return found != USEARCH_DONE;
    }
    // Without a collator: a case-folded substring search.
    return caseFolded(text).find(caseFolded(part)) != std::string::npos;
}

// ---- Normalisation -------------------------------------------------------------------------------

std::string normalized(std::string_view text, NormalizationForm form) {
    const icu::Normalizer2* instance = normalizer(form);
    if (instance == nullptr) return std::string(text);
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    instance->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
    // As in mapCase, a failure returns the input and not what the sink has received so far.
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

bool isNormalized(std::string_view text, NormalizationForm form) {
    const icu::Normalizer2* instance = normalizer(form);
    // False also stands for "ICU could not tell", so it does not prove that the text needs
    // normalising.
    if (instance == nullptr) return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool result =
        instance->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    return U_SUCCESS(status) && result;
}

// ---- Words ---------------------------------------------------------------------------------------

std::vector<WordSegment> wordSegments(std::string_view text, std::string_view localeIdentifier) {
    std::vector<WordSegment> segments;
    if (text.empty()) return segments;
    icu::BreakIterator* iterator = wordBreaker(localeIdentifier);
    if (iterator == nullptr || !setUtf8Text(*iterator, text)) return segments;
    // The segments cover the text without gaps, spaces and punctuation included: "Hi, you" gives
    // the byte ranges 0-2, 2-3, 3-4 and 4-7. The flag is true for the first and last only, because
    // the rule status reaches UBRK_WORD_NONE_LIMIT for numbers, letters, kana and ideographs and
    // stays below it for the rest.
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        segments.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end),
                            iterator->getRuleStatus() >= UBRK_WORD_NONE_LIMIT});
    }
    return segments;
}

// ---- Controls ------------------------------------------------------------------------------------

bool isControlCharacter(Scalar c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029; }

std::string escapingControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Kept in a named local, since the loop reads from this copy until it ends.
    const std::string repaired = repairUtf8(text);
    for (Scalar c : scalars(repaired)) {
        if (!isControlCharacter(c)) {
            appendScalar(out, c);
            continue;
        }
        switch (c) {
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\0':
                out += "\\0";
                break;
            default: {
                std::string digits;
                for (Scalar rest = c; rest != 0; rest >>= 4) digits.insert(digits.begin(), kHex[rest & 0xf]);
                if (digits.size() < 2) digits.insert(digits.begin(), '0');
                out += "\\u{" + digits + "}";
            }
        }
    }
    return out;
}

}  // namespace quillet::unicode
