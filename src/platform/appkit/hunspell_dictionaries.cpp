/*
 * Turns a language code into the name of a hunspell dictionary, and answers spelling questions by
 * that name. A language is split into candidate names, the first one present in the folder is
 * chosen, and its engine is loaded before the name is handed out. The folder listing, the loaded
 * engines and the record of reported names share one mutex, while an engine does its checking
 * under a mutex of its own. Callbacks from the options run with neither mutex held, so they may
 * call this object again without a deadlock.
 */
#include "platform/appkit/hunspell_dictionaries.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <hunspell.hxx>
#include <system_error>
#include <utility>

#include "foundation/text/unicode.h"

namespace quillet {

namespace {

// Skipped before the word count is parsed, since std::from_chars would stop at its first byte.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Entries read from the top of a dictionary to see that its engine accepts them.
constexpr int kProbeEntries = 50;

// Lets a unique_ptr own an ICU converter, so that the early returns below close it too.
struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

std::string lowercasedAscii(std::string_view text) {
    std::string out(text);
    // The cast keeps bytes above 0x7F from reaching std::tolower as negative values, which it does
    // not accept.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isUtf8Name(std::string_view encoding) {
    const std::string name = lowercasedAscii(encoding);
    return name == "utf-8" || name == "utf8";
}

// Hunspell's names for the encodings ICU knows by another.
std::string icuEncodingName(std::string_view encoding) {
    // Lowercase serves the comparison alone: "microsoft-cp1251" gives "cp1251", cut from the name
    // as it was spelled.
    const std::string name = lowercasedAscii(encoding);
    if (name.starts_with("microsoft-")) return std::string(encoding.substr(10));
    if (name == "tis620-2533") return "TIS-620";
    return std::string(encoding);
}

// Null when ICU does not know the name, which load() reports as a fault of the affix file.
Converter openConverter(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    // A character the encoding cannot hold fails the conversion instead of becoming "?".
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // The same in the other direction: bytes outside the encoding fail instead of becoming U+FFFD,
    // so decode() can drop that guess.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

bool isReadableFile(const std::filesystem::path& path) {
    // The error_code overload reports a failure as false instead of throwing. Opening the file
    // afterwards also finds one that exists but may not be read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    return std::ifstream(path).good();
}

// The dictionary's declared word count (its first line) and the words of its first entries,
// as they are stored (the dictionary's encoding, without flags); none when the head is not a
// dictionary's.
std::optional<std::vector<std::string>> readDictionaryHead(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    std::string_view count = line;
    if (count.starts_with(kByteOrderMark)) count.remove_prefix(kByteOrderMark.size());
    while (!count.empty() && std::isspace(static_cast<unsigned char>(count.back()))) count.remove_suffix(1);
    long declared = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), declared);
    // The whole line must be one positive number: "3" passes, while "3 words", "0" and an empty
    // line do not. The count is checked but not compared with the entries that follow.
    if (error != std::errc() || end != count.data() + count.size() || declared <= 0) return std::nullopt;
    std::vector<std::string> words;
    // Skipped lines count towards the limit as well, so a long dictionary costs no more than this
    // many reads.
    for (int i = 0; i < kProbeEntries && std::getline(in, line); ++i) {
        // An escaped slash would need hunspell's own parsing: such an entry is not a probe.
        if (line.find('\\') != std::string::npos) continue;
        // "work/AB" gives "work"; a line without a separator is kept whole, because substr takes
        // npos as the rest of the line.
        const std::size_t stop = line.find_first_of("/\t \r");
        std::string word = line.substr(0, stop);
        if (!word.empty()) words.push_back(std::move(word));
    }
    return words;
}

}  // namespace

// One hunspell instance with the converter for its encoding. Both keep state between calls, so the
// public calls take the lock before they encode, and encode() and decode() count on it being held.
class HunspellDictionaries::Engine {
public:
    // Either an engine with the other two fields empty, or no engine and the file and problem to
    // report.
    struct Loaded {
        std::shared_ptr<Engine> engine;
        std::filesystem::path file;  // the file at fault when there is no engine
        std::string problem;
    };

    // The files and the head are checked before hunspell is constructed, because its constructor
    // does not say whether loading worked. The trial words at the end stand in for that answer.
    static Loaded load(const std::filesystem::path& affix, const std::filesystem::path& words) {
        for (const auto& file : {affix, words}) {
            if (!isReadableFile(file)) return {nullptr, file, "missing or unreadable"};
        }
        const std::optional<std::vector<std::string>> head = readDictionaryHead(words);
        if (!head) return {nullptr, words, "no word count on its first line"};
        auto engine = std::make_shared<Engine>(affix, words);
        const std::string encoding = engine->hunspell_.get_dic_encoding();
        if (!isUtf8Name(encoding)) {
            // The affix file declares the encoding, so it is the one named when no converter
            // opens.
            engine->converter_ = openConverter(icuEncodingName(encoding));
            if (!engine->converter_) return {nullptr, affix, "an encoding ICU does not know: " + encoding};
        }
        // The entries are still in the dictionary's own encoding and go to hunspell without
        // encode(). One accepted word is enough, since flags can make hunspell refuse an entry by
        // itself. An empty list accepts nothing, so a count without entries makes the dictionary
        // unusable.
        const bool accepts =
            std::ranges::any_of(*head, [&](const std::string& entry) { return engine->hunspell_.spell(entry); });
        if (!accepts) return {nullptr, words, "none of its first entries is accepted"};
        return {std::move(engine), {}, {}};
    }

    Engine(const std::filesystem::path& affix, const std::filesystem::path& words)
        : hunspell_(affix.c_str(), words.c_str()) {}

    std::optional<bool> isCorrect(std::string_view word) {
        const std::lock_guard lock(mutex_);
        const std::optional<std::string> encoded = encode(word);
        // None, not false: a word the encoding cannot hold is left unchecked rather than flagged
        // as misspelled.
        if (!encoded) return std::nullopt;
        return hunspell_.spell(*encoded);
    }

    std::optional<std::vector<std::string>> guesses(std::string_view word) {
        const std::lock_guard lock(mutex_);
        const std::optional<std::string> encoded = encode(word);
        if (!encoded) return std::nullopt;
        std::vector<std::string> out;
        for (const std::string& guess : hunspell_.suggest(*encoded)) {
            // A guess that does not decode is left out; the others keep hunspell's order.
            if (std::optional<std::string> decoded = decode(guess)) out.push_back(std::move(*decoded));
        }
        return out;
    }

private:
    // The word in the dictionary's encoding; none when that cannot hold it.
    std::optional<std::string> encode(std::string_view word) {
        // Checked for UTF-8 dictionaries too, so hunspell is not given ill-formed bytes.
        if (!unicode::isValidUtf8(word)) return std::nullopt;
        if (!converter_) return std::string(word);
        const std::u16string units = unicode::toUtf16(word);
        // Sized for ICU's worst case, so no measuring call is needed. Four units in a one-byte
        // encoding get (4 + 10) * 1 = 14 bytes, cut down to the real length below.
        std::string out(UCNV_GET_MAX_BYTES_FOR_STRING(units.size(), ucnv_getMaxCharSize(converter_.get())), '\0');
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = ucnv_fromUChars(converter_.get(), out.data(), static_cast<int32_t>(out.size()),
                                               units.data(), static_cast<int32_t>(units.size()), &status);
        if (U_FAILURE(status)) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }

    // A guess as UTF-8; none when its bytes are not the dictionary's encoding.
    std::optional<std::string> decode(const std::string& bytes) {
        if (!converter_) {
            if (!unicode::isValidUtf8(bytes)) return std::nullopt;
            return bytes;
        }
        UErrorCode status = U_ZERO_ERROR;
        // The first call has no buffer and just measures, so an overflow error is the expected
        // result here.
        const int32_t needed =
            ucnv_toUChars(converter_.get(), nullptr, 0, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
        std::u16string units(static_cast<std::size_t>(needed), u'\0');
        // ICU functions return at once when handed a failed status, so the overflow must be
        // cleared before the second call.
        status = U_ZERO_ERROR;
        // The buffer has exactly the measured size, with no room for a terminator; ICU answers
        // that with a warning, which is not a failure.
        ucnv_toUChars(converter_.get(), units.data(), needed, bytes.data(), static_cast<int32_t>(bytes.size()),
                      &status);
        if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
        return unicode::fromUtf16(units);
    }

    // Guards both members below.
    std::mutex mutex_;
    Hunspell hunspell_;
    Converter converter_;  // none for UTF-8 dictionaries
};

HunspellDictionaries::HunspellDictionaries(Options options) : options_(std::move(options)) {}

HunspellDictionaries::~HunspellDictionaries() = default;

// The caller holds mutex_, as has(), dictionaryFor(), engine() and languages() rely on. The
// listing is made once, so files added or removed later do not change it.
const std::vector<std::string>& HunspellDictionaries::names() {
    if (names_) return *names_;
    names_.emplace();
    std::error_code error;
    // With the error_code overload a folder that cannot be opened gives an empty listing instead
    // of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(options_.folder, error)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() != ".dic") continue;
        std::filesystem::path affix = path;
        affix.replace_extension(".aff");
        std::error_code missing;
        if (std::filesystem::exists(affix, missing)) names_->push_back(path.stem().string());
    }
    // has() searches by halves and needs this order; it also settles which regional dictionary
    // dictionaryFor() falls back to.
    std::ranges::sort(*names_);
    return *names_;
}

bool HunspellDictionaries::has(std::string_view name) {
    const std::vector<std::string>& all = names();
    return std::ranges::binary_search(all, name);
}

std::optional<std::string> HunspellDictionaries::dictionaryFor(std::string_view language) {
    // "en-GB", "en_GB", "zh-Hans-CN": the language, then a region after any script.
    std::vector<std::string> parts;
    // Running while start <= size gives at least one part, so parts.front() exists even for an
    // empty language. "zh-Hans-CN" gives "zh", "Hans" and "CN".
    for (std::size_t start = 0; start <= language.size();) {
        const std::size_t stop = std::min(language.find_first_of("-_", start), language.size());
        parts.emplace_back(language.substr(start, stop - start));
        start = stop + 1;
    }
    const std::string base = lowercasedAscii(parts.front());
    if (base.empty()) return std::nullopt;
    std::optional<std::string> region;
    for (std::size_t i = 1; i < parts.size() && !region; ++i) {
        // Two characters mark a region, which passes over a script such as "Hans". It is put in
        // capitals to match file names: "en-gb" looks for en_GB.
        if (parts[i].size() == 2) {
            region = parts[i];
            for (char& c : *region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }

    // Most specific first: "en-AU" with American spelling tries en_AU, en_US, en_GB and then en.
    std::vector<std::string> candidates;
    if (region) candidates.push_back(base + "_" + *region);
    // The dictionaries the languages we expect are checked with; one that is not there is
    // reported (once), since its package should have put it there.
    std::vector<std::string> expected;
    if (base == "en") {
        // Asked before mutex_ is taken, since the callback is the application's code.
        const bool british = options_.prefersBritishEnglish && options_.prefersBritishEnglish();
        expected = {british ? "en_GB" : "en_US", british ? "en_US" : "en_GB"};
    } else if (base == "de") {
        expected = {"de_DE"};
    }
    candidates.insert(candidates.end(), expected.begin(), expected.end());
    candidates.push_back(base);

    std::optional<std::string> chosen;
    std::vector<std::string> missing;
    {
        const std::lock_guard lock(mutex_);
        for (const std::string& candidate : candidates) {
            if (has(candidate)) {
                chosen = candidate;
                break;
            }
            // insert().second is true just the first time a name goes in, so neither a later call
            // nor a name listed twice among the candidates reports it again. The loop ends at the
            // first match, so names after it are not reported.
            if (std::ranges::find(expected, candidate) != expected.end() && reportedMissing_.insert(candidate).second) {
                missing.push_back(candidate);
            }
        }
        if (!chosen) {
            for (const std::string& name : names()) {
                // The underscore keeps "fi" from matching "fil_PH". With pt_BR and pt_PT present,
                // "pt" takes pt_BR, the first in sorted order.
                if (name.starts_with(base + "_")) {
                    chosen = name;
                    break;
                }
            }
        }
    }
    if (options_.onUnusableDictionary) {
        for (const std::string& name : missing) {
            // A listed dictionary needs both files. When the word list is there the affix file is
            // the one missing; otherwise the word list is named.
            const std::filesystem::path words = options_.folder / (name + ".dic");
            std::error_code error;
            const bool hasWords = std::filesystem::exists(words, error);
            options_.onUnusableDictionary(hasWords ? options_.folder / (name + ".aff") : words, "missing");
        }
    }
    // engine() takes mutex_ itself, so it is called after the block above has released it. Loading
    // now means a returned name has a working engine behind it.
    if (!chosen || !engine(*chosen)) return std::nullopt;
    return chosen;
}

std::shared_ptr<HunspellDictionaries::Engine> HunspellDictionaries::engine(const std::string& name) {
    Engine::Loaded loaded;
    {
        // Held through the load, so two threads asking for the same dictionary do not load it
        // twice.
        const std::lock_guard lock(mutex_);
        // A null entry is a remembered failure: it is returned without another load or report.
        if (auto found = engines_.find(name); found != engines_.end()) return found->second;
        if (!has(name)) return nullptr;
        loaded = Engine::load(options_.folder / (name + ".aff"), options_.folder / (name + ".dic"));
        engines_.emplace(name, loaded.engine);
    }
    // Reached just after a first load, as later calls return from the map.
    if (!loaded.engine && options_.onUnusableDictionary) options_.onUnusableDictionary(loaded.file, loaded.problem);
    return loaded.engine;
}

std::optional<bool> HunspellDictionaries::isCorrect(const std::string& dictionary, std::string_view word) {
    // The shared_ptr is taken under mutex_ but used after its release, so a slow check does not
    // hold up other dictionaries.
    const std::shared_ptr<Engine> found = engine(dictionary);
    if (!found) return std::nullopt;
    return found->isCorrect(word);
}

std::optional<std::vector<std::string>> HunspellDictionaries::guesses(const std::string& dictionary,
                                                                      std::string_view word) {
    const std::shared_ptr<Engine> found = engine(dictionary);
    if (!found) return std::nullopt;
    return found->guesses(word);
}

std::vector<std::string> HunspellDictionaries::languages() {
    std::vector<std::string> out;
    {
        const std::lock_guard lock(mutex_);
        for (const std::string& name : names()) {
            out.push_back(name);
            if (const std::size_t separator = name.find('_'); separator != std::string::npos) {
                out.push_back(name.substr(0, separator));
            }
        }
    }
    std::ranges::sort(out);
    // en_GB and en_US both add "en"; std::unique drops neighbours alone, hence the sort before it.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::shared_ptr<SpellCheckerBackend> HunspellDictionaries::makeSpellChecker(Options options) {
    return std::make_shared<DictionarySpellChecker>(std::make_shared<HunspellDictionaries>(std::move(options)));
}

}  // namespace quillet
