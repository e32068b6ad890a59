/*
 * Judges the word at the caret and turns a misspelling into a record of what to delete, what
 * replaces it and which line it belongs to. Mid-word, makeCheckedWord feeds checkMidWord, which
 * hands guesses back for scoring; for the previous word, resolveScoredCandidates tokenizes, scores
 * and picks the winner itself. Both go through checkPreviousWord, whose calls to the shared system
 * spell checker turn raised exceptions into empty results. Three units of length meet here:
 * backspaces count graphemes, anchors are compared as bytes, and checker ranges are in UTF-16
 * units.
 */
#include "completion/acceptance/autocorrection_support.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "accessibility/catch_ns_exception.h"
#include "completion/acceptance/autocorrect_analytics_keys.h"
#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/completion_text_utilities.h"
#include "completion/acceptance/product_name_words.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "foundation/date.h"
#include "foundation/text/line_breaks.h"
#include "foundation/text/script_segmenters.h"
#include "foundation/text/unicode.h"
#include "platform/system/locale.h"

namespace quillet {

namespace {

constexpr const char* kCaptureLabel = "AUTOCORRECT";

bool diagnosticsOn() { return AutocorrectSettings::autocorrectLogging().value(); }

// A diagnostic line of counts, lengths, the language, scores and times: the plain log may
// carry it. Built only while the diagnostics switch is on.
template <class Plain>
void trace(Plain&& plain) {
    // The message is a callable so that with the switch off no string is built, which matters on
    // paths that run while the user types.
    if (!diagnosticsOn()) return;
    Log::log(LogLevel::info, [&] { return traceLineWithTimestamp([&] { return std::string(plain()); }); });
}

// The same with the user's words: those go only into the sealed capture while one runs.
template <class Plain, class Detail>
void trace(Plain&& plain, Detail&& detail) {
    // The switch is tested again here, although the plain overload tests it too, because the
    // capture below must also stay untouched when diagnostics are off.
    if (!diagnosticsOn()) return;
    trace(plain);
    DLS& capture = DLS::shared();
    if (capture.isCapturing()) {
        capture.append(kCaptureLabel, traceLineWithTimestamp([&] { return std::string(detail()); }));
    }
}

std::string joinedFirst(const std::vector<std::string>& words, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < words.size() && i < limit; ++i) {
        if (i > 0) out += ", ";
        out += words[i];
    }
    return out;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string_view lastLine(std::string_view text) {
    // The cut falls after the whole grapheme holding the last break, so a CR LF pair leaves no
    // stray LF at the start of the line. Text ending in a break gives an empty line.
    const auto breakIndex = lastLineBreakIndex(text);
    if (!breakIndex) return text;
    return text.substr(unicode::nextGraphemeBoundary(text, *breakIndex));
}

bool isWordCharacter(std::string_view character) { return containsWordScalar(character); }

// Leading characters the two texts share, compared pairwise.
std::size_t sharedLeadingCharacters(std::string_view a, std::string_view b) {
    // A text of n characters has n + 1 boundaries, so character i spans boundaries i to i + 1 and
    // the loop needs shared + 1 to be a valid index in both lists. Characters are compared by
    // their bytes: "teh" and "the" share 1.
    const auto ba = unicode::graphemeBoundaries(a);
    const auto bb = unicode::graphemeBoundaries(b);
    std::size_t shared = 0;
    while (shared + 1 < ba.size() && shared + 1 < bb.size() &&
           a.substr(ba[shared], ba[shared + 1] - ba[shared]) == b.substr(bb[shared], bb[shared + 1] - bb[shared])) {
        ++shared;
    }
    return shared;
}

double roundedTo(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;  // halves away from zero
}

double threeSignificantDigits(double p) {
    // Written as a negated comparison so that NaN is caught along with zero and negatives; log10
    // below would otherwise yield NaN or an infinity. A probability that underflowed to 0 is
    // therefore reported as 0.
    if (!(p > 0) || !std::isfinite(p)) return 0;
    // The exponent moves the first three significant digits in front of the decimal point. For
    // 0.012345, log10 is about -1.9 and its ceiling -1, so the scale is 10^4; 123.45 rounds to 123
    // and the result is 0.0123.
    const double scale = std::pow(10.0, 3 - std::ceil(std::log10(p)));
    return std::round(p * scale) / scale;
}

// Signed, because callers subtract these counts and the difference can fall below zero.
std::int64_t characters(std::string_view text) { return static_cast<std::int64_t>(unicode::graphemeCount(text)); }

std::string baseOfLanguage(std::string_view code) {
    // Accepts both separators, so "pt_BR" and "pt-PT" each reduce to "pt". Case is left alone.
    const auto cut = code.find_first_of("_-");
    return std::string(cut == std::string_view::npos ? code : code.substr(0, cut));
}

}  // namespace

std::string traceLineWithTimestamp(const std::function<std::string()>& message) {
    return Log::timelineText(Date::now().timeIntervalSince1970, message());
}

// ---- Records --------------------------------------------------------------------------------

std::string_view ACS::rawValue(ASrc source) { return source == ASrc::previousWord ? "previousWord" : "midWord"; }

// Exact inverse of rawValue; the two must change together. Any other string gives none, not a
// default source.
std::optional<ACS::ASrc> ACS::asrcFromRawValue(std::string_view raw) {
    if (raw == "midWord") return ASrc::midWord;
    if (raw == "previousWord") return ASrc::previousWord;
    return std::nullopt;
}

std::optional<ACS::CVT> ACS::CMM::verdict(const Key& key) const {
    // A linear scan is enough because record keeps the list at kCapacity entries or fewer and its
    // keys distinct.
    for (const auto& [entryKey, entryVerdict] : entries) {
        if (entryKey == key) return entryVerdict;
    }
    return std::nullopt;
}

void ACS::CMM::record(CVT verdict, Key key) {
    for (auto& entry : entries) {
        if (entry.first == key) {
            // The entry keeps its position and so its age: a refreshed verdict is still dropped in
            // its original turn.
            entry.second = std::move(verdict);
            return;
        }
    }
    // Reached only for a new key. With 8 entries held, the ninth distinct key drops the front one,
    // which is the oldest because additions go to the back.
    if (entries.size() >= kCapacity) entries.erase(entries.begin());
    entries.emplace_back(std::move(key), std::move(verdict));
}

std::optional<ACS::ACR> ACS::ACR::revalidated(const std::optional<ACR>& correction,
                                              std::span<const std::uint8_t> line) {
    if (!correction) return std::nullopt;
    const Bytes& anchor = correction->lineBeforeWord;
    // The size test must come first, since std::equal reads as many bytes of the line as the
    // anchor has. A line edited anywhere before the word no longer matches and the correction
    // lapses.
    if (line.size() < anchor.size() || !std::equal(anchor.begin(), anchor.end(), line.begin())) return std::nullopt;
    const auto rest = line.subspan(anchor.size());
    // Nothing typed after the anchor means there is nothing to delete.
    if (rest.empty()) return std::nullopt;
    const std::string_view original = correction->originalWord;
    // What follows the anchor must be a prefix of the original word, so the correction survives
    // while that word is still being typed but not once the user types something else or goes past
    // its end.
    if (original.size() < rest.size() || !std::equal(rest.begin(), rest.end(), original.begin())) {
        return std::nullopt;
    }
    // The comparisons above work on bytes and could match a prefix that stops inside a multi-byte
    // character; such a line cannot be counted in characters and gives none.
    const auto decoded = unicode::decodeUtf8(rest);
    if (!decoded) return std::nullopt;
    const auto typed = unicode::graphemeCount(*decoded);
    // While the typed part agrees with the corrected word there is nothing to fix yet. With "teh"
    // corrected to "the", typing "t" shares 1 of 1 characters and gives none; typing "te" shares 1
    // of 2 and gives a correction with 2 backspaces.
    if (sharedLeadingCharacters(correction->originalWord, correction->correctedWord) >= typed) return std::nullopt;
    ACR valid = *correction;
    valid.backspaceCount = static_cast<std::int64_t>(typed);
    return valid;
}

AnalyticsAttributes ACS::ACR::analyticsProperties() const {
    using Names = AutocorrectAnalyticsKeys;
    AnalyticsAttributes properties;
    properties.emplace(Names::source, std::string(ACS::rawValue(source)));
    // Product-name corrections are made without scoring, so they carry no log-probabilities and
    // report their source alone.
    if (!originalLogprob || !correctedLogprob) return properties;
    const double o = *originalLogprob;
    const double c = *correctedLogprob;
    properties.emplace(Names::originalLogprob, roundedTo(o, 2));
    properties.emplace(Names::correctedLogprob, roundedTo(c, 2));
    properties.emplace(Names::logprobDifference, roundedTo(c - o, 2));
    // The difference of two natural logs is the log of their ratio: scores of -9.2 and -5.1 differ
    // by 4.1, giving odds of about 60.3. A very large difference overflows exp to infinity, and
    // then the attribute is left out.
    if (const double odds = std::exp(c - o); std::isfinite(odds)) properties.emplace(Names::odds, roundedTo(odds, 1));
    properties.emplace(Names::originalProbability, threeSignificantDigits(std::exp(o)));
    properties.emplace(Names::correctedProbability, threeSignificantDigits(std::exp(c)));
    return properties;
}

// ---- Word rules -----------------------------------------------------------------------------

std::optional<std::string> ACS::trailingWord(std::string_view text) {
    // The scan sees at most the last 31 characters, one more than the longest word accepted.
    const std::string_view tail = unicode::graphemeSuffix(text, kMaxTrailingWordCharacters);
    const auto boundaries = unicode::graphemeBoundaries(tail);
    std::size_t start = tail.size();
    std::size_t count = 0;
    for (std::size_t i = boundaries.size() - 1; i > 0; --i) {
        if (!isWordCharacter(tail.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]))) break;
        start = boundaries[i - 1];
        ++count;
    }
    // A run of 31 fills the whole window, so where the word really starts is unknown; it is
    // refused instead of being returned cut off.
    if (count == 0 || count >= kMaxTrailingWordCharacters) return std::nullopt;
    const std::string_view word = tail.substr(start);
    const std::string_view before = text.substr(0, text.size() - word.size());
    if (!before.empty()) {
        const std::string_view last = unicode::graphemeSuffix(before, 1);
        if (unicode::isWhitespaceCharacter(last) && !unicode::isLineBreak(*unicode::scalars(last).begin())) {
            return std::string(last) + std::string(word);
        }
    }
    return std::string(word);
}

std::string ACS::leadingWordFragment(std::string_view text) {
    std::size_t end = 0;
    for (auto it = unicode::scalars(text).begin(); it != unicode::scalars(text).end(); ++it) {
        // Stops at the first scalar outside class 0 and works by scalar, not by grapheme; the end
        // offset is moved past each accepted scalar, so the cut never splits its UTF-8 bytes.
        if (WSS::characterClass(*it) != 0) break;
        end = it.offset() + it.length();
    }
    return std::string(text.substr(0, end));
}

std::optional<ACS::CheckedWord> ACS::makeCheckedWord(std::optional<std::string_view> trailingWord,
                                                     std::string_view continuation) {
    std::string_view trimmed = trailingWord.value_or(std::string_view{});
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    if (trimmed.empty()) return std::nullopt;

    const auto boundaries = unicode::graphemeBoundaries(trimmed);
    const auto characterAt = [&](std::size_t i) {
        return trimmed.substr(boundaries[i], boundaries[i + 1] - boundaries[i]);
    };
    const std::size_t count = boundaries.size() - 1;
    // Only the ends are stripped of non-word characters; whatever stands between the first and
    // last word character stays in the word. Leading ones, such as the bracket in "(teh", are
    // dropped and not counted as typed.
    std::size_t first = 0;
    while (first < count && !isWordCharacter(characterAt(first))) ++first;
    std::size_t last = count;
    while (last > first && !isWordCharacter(characterAt(last - 1))) --last;
    // Punctuation alone holds no word to check.
    if (last == first) return std::nullopt;

    const std::string_view typed = trimmed.substr(boundaries[first], boundaries[last] - boundaries[first]);
    const std::string_view separators = trimmed.substr(boundaries[last]);
    std::string word(typed);
    // Inside a word, the model's continuation completes it before checking, so an unfinished word
    // is not judged as a misspelling: "hel" with "lo there" becomes "hello". Once a separator
    // follows, the word is finished and the continuation belongs to what comes next.
    if (separators.empty()) word += leadingWordFragment(continuation);
    // Counting stops at 31, which is enough to tell that the word is too long.
    const std::size_t wordCharacters = unicode::graphemeCountUpTo(word, kMaxCheckedWordCharacters + 1);
    if (wordCharacters < kMinCheckedWordCharacters || wordCharacters > kMaxCheckedWordCharacters) return std::nullopt;

    // The typed count leaves out the fragment taken from the continuation, since that text is not
    // in the document and cannot be deleted. "hel" completed to "hello" counts 3; "teh," counts 4
    // with its comma.
    CheckedWord checked{std::move(word), static_cast<std::int64_t>(last - first) + characters(separators),
                        std::string(separators)};
    trace([&] {
        return "autocorrect: checked word of " + std::to_string(wordCharacters) + " characters, " +
               std::to_string(checked.typedCount) + " typed";
    });
    return checked;
}

Bytes ACS::lineBytesBeforeWord(std::string_view line, std::int64_t count) {
    if (count < 1) return bytesOf(line);
    const auto wanted = static_cast<std::size_t>(count);
    const std::string_view suffix = unicode::graphemeSuffix(line, wanted);
    if (unicode::graphemeCountUpTo(suffix, wanted) < wanted) return {};
    return bytesOf(line.substr(0, line.size() - suffix.size()));
}

// Matches these three ASCII marks alone; a single-character ellipsis or full-width punctuation
// does not count.
bool ACS::isSentenceEndingCharacter(unicode::Scalar scalar) {
    return scalar == U'.' || scalar == U'!' || scalar == U'?';
}

// ---- Spelling checks ------------------------------------------------------------------------

namespace {

// The plain line carries just the exception's name; its free-form reason goes to the sealed
// capture.
void traceException(const char* call, const NSException& exception) {
    trace([&] { return std::string("autocorrect: ") + call + " raised " + exception.name(); },
          [&] {
              return std::string("autocorrect: ") + call + " raised " + exception.name() + ": " +
                     exception.reason().value_or("nil");
          });
}

}  // namespace

// Three outcomes to keep apart: none when the checker raised, NSNotFound when it found no error,
// otherwise the UTF-16 offset of the first misspelling in the word.
std::optional<std::int64_t> ACS::spellCheckCatchingExceptions(std::string_view word,
                                                              const std::optional<std::string>& language) {
    NSRange found{NSNotFound, 0};
    if (const auto exception = catchNSException(
            [&] { found = NSSpellChecker::shared().checkSpelling(word, 0, language, false, 0, nullptr); })) {
        traceException("single-word check", *exception);
        return std::nullopt;
    }
    return found.location;
}

std::optional<ACS::CheckedText> ACS::spellCheckCatchingExceptions2(std::string_view text) {
    CheckedText checked;
    // NSRange counts UTF-16 units, so the byte length of the UTF-8 text would be wrong for
    // anything outside ASCII.
    const NSRange whole{0, static_cast<std::int64_t>(unicode::utf16Length(text))};
    if (const auto exception = catchNSException([&] {
            checked.results = NSSpellChecker::shared().checkString(text, whole, NSTextCheckingTypeSpelling, {}, 0,
                                                                   &checked.orthography, nullptr);
        })) {
        traceException("text check", *exception);
        return std::nullopt;
    }
    return checked;
}

// The outer optional is none when the call raised, the inner one when the checker returned no
// list. checkPreviousWord treats the first as a failed check and the second as a word to leave
// alone.
std::optional<std::optional<std::vector<std::string>>> ACS::spellCheckCatchingExceptions3(
    NSRange wordRange, std::string_view text, const std::optional<std::string>& language) {
    std::optional<std::vector<std::string>> guesses;
    if (const auto exception =
            catchNSException([&] { guesses = NSSpellChecker::shared().guesses(wordRange, text, language, 0); })) {
        traceException("guesses", *exception);
        return std::nullopt;
    }
    return guesses;
}

bool ACS::isSpellCheckLanguageAllowed(std::string_view language) {
    const std::string base = baseOfLanguage(language);
    if (base == "en") return true;
    for (const std::string& preferred : Locale::preferredLanguages()) {
        if (baseOfLanguage(preferred) == base) return true;
    }
    return false;
}

ACS::SpellingOutcome ACS::checkPreviousWord(std::string_view word, std::string_view precedingText) {
    using Kind = SpellingOutcome::Kind;
    std::string text(precedingText);
    text += word;
    const NSRange wordRange{static_cast<std::int64_t>(unicode::utf16Length(precedingText)),
                            static_cast<std::int64_t>(unicode::utf16Length(word))};

    const Signposts::Interval interval = Signposts::beginInterval(Signposts::makeID());
    const auto checked = spellCheckCatchingExceptions2(text);
    // Ended before the result is examined, so the interval is closed on the failure path too; a
    // raised exception has already been caught inside the call.
    Signposts::endInterval(interval);
    if (!checked) return {Kind::checkFailed, {}};

    std::optional<std::string> language;
    if (checked->orthography) language = checked->orthography->dominantLanguage();

    // An undetected language, or "und" for undetermined, passes the gate: short texts often give
    // no clear language. A language that is known but not allowed counts as clean, not as a
    // failure.
    if (AutocorrectSettings::autocorrectLanguageGateEnabled().value() && language && *language != "und" &&
        !isSpellCheckLanguageAllowed(*language)) {
        trace([&] { return "autocorrect: language " + *language + " not corrected"; });
        return {Kind::clean, {}};
    }

    bool flagged = false;
    for (const NSTextCheckingResult& result : checked->results) {
        // The checker reports errors in the whole text, and those in earlier words must not flag
        // this one. A finding at {0, 5} against a word at {6, 3} has no overlap; one shared unit
        // is enough.
        if (NSIntersectionRange(result.range, wordRange).length >= 1) {
            flagged = true;
            break;
        }
    }
    if (!flagged) {
        trace([&] {
            return "autocorrect: word not flagged (" + std::to_string(checked->results.size()) +
                   " findings, language " + language.value_or("none") + ")";
        });
        return {Kind::clean, {}};
    }

    if (AutocorrectSettings::autocorrectIsolatedRecheckEnabled().value()) {
        // A second opinion on the bare word, which can only clear it. If this call raises,
        // location is none and the finding in context stands.
        if (const auto location = spellCheckCatchingExceptions(word, language); location && *location == NSNotFound) {
            trace([] { return std::string("autocorrect: word right on its own"); });
            return {Kind::clean, {}};
        }
    }

    const auto started = std::chrono::steady_clock::now();
    const auto guesses = spellCheckCatchingExceptions3(wordRange, text, language);
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (!guesses) {
        trace([&] { return "autocorrect: guesses failed after " + std::to_string(elapsedMs) + " ms"; });
        return {Kind::checkFailed, {}};
    }
    // A flagged word without replacements offers nothing to correct, so it ends as clean. This
    // also keeps the guesses outcome from ever carrying an empty list.
    if (!*guesses || (*guesses)->empty()) {
        trace([&] { return "autocorrect: no guesses after " + std::to_string(elapsedMs) + " ms"; });
        return {Kind::clean, {}};
    }
    trace(
        [&] {
            return "autocorrect: " + std::to_string((*guesses)->size()) + " guesses in " + std::to_string(elapsedMs) +
                   " ms, language " + language.value_or("none");
        },
        [&] {
            return "autocorrect: guesses for " + std::string(word) + ": " + joinedFirst(**guesses, 5) + " (" +
                   language.value_or("none") + ")";
        });
    return {Kind::guesses, std::move(**guesses)};
}

ACS::MWSP ACS::checkMidWord(const CheckedWord& checked, std::string_view textBeforeWord,
                            std::optional<std::string_view> trailingWord, std::string_view continuation) {
    using Kind = MWSP::Kind;
    bool predictedTrailingSpace = false;
    if (checked.trailingSeparators.empty()) {
        // The part of the word that came from the continuation. The floor of 0 matters because a
        // negative difference would become a huge size_t in the cast below.
        const auto fragment = std::max<std::int64_t>(characters(checked.word) - checked.typedCount, 0);
        const std::string_view rest =
            continuation.substr(unicode::graphemePrefixLength(continuation, static_cast<std::size_t>(fragment)));
        // Looks just past the completed word: "hel" with "lo there" skips 2 characters and finds "
        // there", so the prediction itself puts a space after the word. With separators already
        // typed the flag stays false.
        predictedTrailingSpace = !rest.empty() && rest.front() == ' ';
    }
    // Only the line holding the word is kept, since revalidated compares the anchor with the start
    // of the current line.
    const Bytes anchor = bytesOf(lastLine(textBeforeWord));

    // Tested ahead of the spell checker, which could otherwise flag the name. The comparison is
    // exact, so another casing goes on to the ordinary check.
    if (checked.word == kProductName) {
        trace([] { return std::string("autocorrect: the product's name is never corrected"); });
        return {Kind::clean, std::nullopt, {}, {}, false};
    }
    if (checked.word == kProductNameNearMiss) {
        trace([] { return std::string("autocorrect: near-miss of the product's name"); });
        ACR brand;
        brand.originalWord = checked.word + checked.trailingSeparators;
        brand.correctedWord = std::string(kProductName) + checked.trailingSeparators;
        // The typed count, not the length of originalWord: mid-word, that string can include
        // characters from the continuation that are not yet in the document.
        brand.backspaceCount = checked.typedCount;
        brand.lineBeforeWord = anchor;
        brand.correctedPrefix = brand.correctedWord;
        brand.source = ASrc::midWord;
        brand.predictedTrailingSpace = predictedTrailingSpace;
        return {Kind::brand, std::move(brand), {}, {}, false};
    }

    SpellingOutcome outcome = checkPreviousWord(checked.word, textBeforeWord);
    switch (outcome.kind) {
        case SpellingOutcome::Kind::clean:
            return {Kind::clean, std::nullopt, {}, {}, false};
        case SpellingOutcome::Kind::checkFailed:
            return {Kind::checkFailed, std::nullopt, {}, {}, false};
        case SpellingOutcome::Kind::guesses:
            break;
    }
    // Keeps the front of the list, so the checker's own ranking decides which guesses get scored.
    if (outcome.guesses.size() > kMaxGuesses) outcome.guesses.resize(kMaxGuesses);
    // Without a trailing word the scored texts get a single space. With one, they get exactly its
    // leading white space: " teh" gives one space and "teh" gives an empty prefix.
    std::string leadingWS = " ";
    if (trailingWord) {
        leadingWS.clear();
        const auto boundaries = unicode::graphemeBoundaries(*trailingWord);
        for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
            const std::string_view character = trailingWord->substr(boundaries[i], boundaries[i + 1] - boundaries[i]);
            if (!unicode::isWhitespaceCharacter(character)) break;
            leadingWS += character;
        }
    }
    return {Kind::score, std::nullopt, std::move(outcome.guesses), std::move(leadingWS), predictedTrailingSpace};
}

// ---- Resolution -----------------------------------------------------------------------------

std::optional<ACS::ACR> ACS::resolveScoredCandidates(const Words& words, const std::vector<std::int32_t>& context,
                                                     const TokenizeFunction& tokenize, const ScoreFunction& score,
                                                     const SpellingFunction* spelling) {
    trace([&] {
        return "autocorrect: resolving a word of " + std::to_string(characters(words.word)) + " characters after " +
               std::to_string(context.size()) + " context tokens";
    });
    const Bytes anchor = bytesOf(lastLine(words.precedingText));
    const std::string original = words.word + words.trailingSeparators;

    // The same two product-name rules as in checkMidWord, applied again because this path does not
    // pass through it; a change to one belongs in both.
    if (words.word == kProductName) {
        trace([] { return std::string("autocorrect: the product's name is never corrected"); });
        return std::nullopt;
    }
    if (words.word == kProductNameNearMiss) {
        ACR brand;
        brand.originalWord = original;
        brand.correctedWord = std::string(kProductName) + words.trailingSeparators;
        // The previous word is fully typed, so its whole length and that of its separators are
        // deleted, with no continuation to leave out.
        brand.backspaceCount = characters(words.word) + characters(words.trailingSeparators);
        brand.lineBeforeWord = anchor;
        brand.correctedPrefix = brand.correctedWord;
        brand.source = ASrc::previousWord;
        return brand;
    }

    std::optional<std::vector<std::string>> guesses;
    // A caller can supply its own spelling function; a null pointer or an empty std::function
    // falls back to the system check.
    if (spelling != nullptr && *spelling) {
        guesses = (*spelling)(words.word, words.precedingText);
    } else {
        SpellingOutcome outcome = checkPreviousWord(words.word, words.precedingText);
        if (outcome.kind == SpellingOutcome::Kind::guesses) guesses = std::move(outcome.guesses);
    }
    // A clean word and a failed check both end here as none, so a caller cannot tell them apart
    // from this result.
    if (!guesses) return std::nullopt;
    if (guesses->size() > kMaxGuesses) guesses->resize(kMaxGuesses);

    std::vector<std::vector<std::int32_t>> sequences;
    sequences.reserve(guesses->size() + 1);
    // The typed word goes first, which fixes the indexing below: score 0 is the typed word and
    // score i belongs to guess i - 1. All texts get the same leading space so that their scores
    // are comparable.
    sequences.push_back(tokenize(" " + words.word));
    for (const std::string& guess : *guesses) sequences.push_back(tokenize(" " + guess));
    const auto scores = score(context, sequences);
    // A scorer that answers another count than asked cannot be matched to the texts.
    if (!scores || scores->size() != sequences.size()) {
        trace([&] { return "autocorrect: no scores for " + std::to_string(sequences.size()) + " texts"; });
        return std::nullopt;
    }

    const double base = (*scores)[0];
    // The margin protects the typed word only. Once a guess clears it, the bar becomes that
    // guess's score, so later ones need only beat the best so far and a tie keeps the earlier.
    // With a base of -9 and a margin of 2, scores of -6, -6.5 and -5 meet bars of -7, -6 and -6,
    // and the third wins.
    double threshold = base + AutocorrectSettings::autocorrectScoreMargin().value();
    std::optional<std::size_t> best;
    for (std::size_t i = 1; i < scores->size(); ++i) {
        if ((*scores)[i] > threshold) {
            best = i;
            threshold = (*scores)[i];
        }
    }
    trace(
        [&] {
            std::string line = "autocorrect: scores";
            for (const double s : *scores) line += " " + std::to_string(s);
            return line;
        },
        [&] {
            std::string line = "autocorrect: scored " + words.word + " " + std::to_string(base);
            for (std::size_t i = 1; i < scores->size(); ++i) {
                line += ", " + (*guesses)[i - 1] + " " + std::to_string((*scores)[i]);
            }
            return line;
        });
    if (!best) {
        trace([] { return std::string("autocorrect: no guess beats the typed word"); });
        return std::nullopt;
    }

    ACR correction;
    correction.originalWord = original;
    // The separators typed after the word are deleted with it, so they are put back here: "teh, "
    // becomes "the, " with 5 backspaces.
    correction.correctedWord = (*guesses)[*best - 1] + words.trailingSeparators;
    correction.backspaceCount = characters(original);
    correction.lineBeforeWord = anchor;
    correction.correctedPrefix = correction.correctedWord;
    correction.originalLogprob = base;
    correction.correctedLogprob = (*scores)[*best];
    correction.source = ASrc::previousWord;
    return correction;
}

std::optional<std::string> ACS::lastWordBeforeCaret(const std::vector<std::string>& words, std::string_view text) {
    bool anyWord = false;
    for (const std::string& word : words) {
        // The offered words act only as a gate: at least one must begin with a word character.
        // None of their text reaches the result.
        if (!word.empty() && containsWordScalar(unicode::graphemeAt(word, 0))) {
            anyWord = true;
            break;
        }
    }
    if (!anyWord) return std::nullopt;
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
    // Walks back from the end of the text while the character before the boundary is a word
    // character. Unlike trailingWord, this sets no length limit and leaves out the white space
    // before the word.
    std::size_t start = boundaries.size() - 1;  // the index of the boundary the word starts at
    while (start > 0 &&
           containsWordScalar(text.substr(boundaries[start - 1], boundaries[start] - boundaries[start - 1])))
        --start;
    // The walk did not move, so the text is empty or ends in a separator.
    if (boundaries[start] == text.size()) return std::nullopt;
    return std::string(text.substr(boundaries[start]));
}

}  // namespace quillet
