/*
 * Turns property-list values into XML and back, and passes the binary form on to the detail
 * functions. Writer walks the value tree and emits elements; Reader pulls XML tokens and rebuilds
 * the tree, with a format and a parse helper paired for dates and for reals. Both count depth from
 * 0 at the root against kMaxDepth. isValid repeats Writer's text, date and depth tests without
 * writing, so a change to what Writer refuses belongs in both. Writer and Reader report a refusal
 * by throwing PropertyListError.
 */
#include "platform/property_list.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "foundation/codecs/base64.h"
#include "platform/property_list_binary.h"

namespace quillet {

namespace {

// Deeper nesting is refused rather than risking the stack on hostile input.
constexpr int kMaxDepth = 256;

// ---- dates -----------------------------------------------------------------------------

namespace chr = std::chrono;

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t daysFromCivil(const chr::year_month_day& date) {
    // 1970-01-02 gives 1, and dates before 1970 give negative counts.
    return chr::sys_days{date}.time_since_epoch().count();
}

// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z: the four-digit years, year 0 included,
// which holds the platform's distantPast (0000-12-30).
constexpr double kFirstWritableSecond = static_cast<double>(daysFromCivil(chr::year{0} / 1 / 1)) * 86400;
constexpr double kEndOfWritableSeconds = static_cast<double>(daysFromCivil(chr::year{10000} / 1 / 1)) * 86400;

// The range is half open: the first instant of year 0 passes, that of year 10000 does not. NaN
// fails the comparisons and infinities fall outside. formatDate needs this test done first,
// because llround must get a finite value that fits 64 bits.
bool isWritableDate(Date date) {
    const double t = date.timeIntervalSince1970;
    return t >= kFirstWritableSecond && t < kEndOfWritableSeconds;
}

// "2024-05-01T12:00:00Z"; a fraction of a second is kept to the microsecond when present.
std::string formatDate(Date date) {
    // Rounding once, in whole microseconds, lets a fraction carry into the seconds: 1.9999996
    // becomes 2000000, which is second 2 with no fraction.
    const auto micros = static_cast<std::int64_t>(std::llround(date.timeIntervalSince1970 * 1e6));
    std::int64_t seconds = micros / 1'000'000;
    std::int64_t fraction = micros % 1'000'000;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder. For -0.25
    // s, seconds 0 and fraction -250000 become -1 and 750000, written as 1969-12-31T23:59:59.75Z.
    if (fraction < 0) {
        fraction += 1'000'000;
        seconds -= 1;
    }
    const chr::sys_seconds instant{chr::seconds{seconds}};
    // floor, not truncation, keeps the time of day from going negative: second -1 belongs to day
    // -1 at 23:59:59.
    const chr::sys_days day = chr::floor<chr::days>(instant);
    const chr::year_month_day ymd{day};
    const chr::hh_mm_ss<chr::seconds> time{instant - day};
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                          static_cast<long long>(time.seconds().count()));
    // Copied out now because buffer is used again for the fraction.
    std::string out(buffer, static_cast<std::size_t>(n));
    if (fraction != 0) {
        std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(fraction));
        // A quarter second gives ".250000", cut to ".25". The trimming stops at a nonzero digit,
        // which must exist because fraction is not 0 here.
        std::string digits(buffer);
        while (digits.back() == '0') digits.pop_back();
        out += digits;
    }
    out += 'Z';
    return out;
}

// Takes exactly count digits off the front of s. On failure s stays where it was and out may hold
// a partial number, so it must not be used.
bool readDigits(std::string_view& s, std::size_t count, std::int64_t& out) {
    if (s.size() < count) return false;
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    s.remove_prefix(count);
    return true;
}

bool expect(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

// Each step takes its part off the front of s, and the chain stops at the first mismatch. Widths
// are fixed, so "2024-5-1T12:00:00Z" is refused.
std::optional<Date> parseDate(std::string_view s) {
    std::int64_t y, mo, d, h, mi, sec;
    if (!readDigits(s, 4, y) || !expect(s, '-') || !readDigits(s, 2, mo) || !expect(s, '-') || !readDigits(s, 2, d) ||
        !expect(s, 'T') || !readDigits(s, 2, h) || !expect(s, ':') || !readDigits(s, 2, mi) || !expect(s, ':') ||
        !readDigits(s, 2, sec)) {
        return std::nullopt;
    }
    const chr::year_month_day ymd{chr::year{static_cast<int>(y)}, chr::month{static_cast<unsigned>(mo)},
                                  chr::day{static_cast<unsigned>(d)}};
    // ok() refuses days the month lacks, such as 2023-02-29. Second 60 is let through for leap
    // seconds, and the sum below carries it: 23:59:60 becomes midnight of the next day.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    double fraction = 0;
    if (!s.empty() && s.front() == '.') {
        s.remove_prefix(1);
        double scale = 0.1;
        std::size_t digits = 0;
        // The digits may be of any number: ".25" adds 2 * 0.1 and 5 * 0.01. A point with no digit
        // after it is refused.
        while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
            fraction += (s.front() - '0') * scale;
            scale /= 10;
            s.remove_prefix(1);
            ++digits;
        }
        if (digits == 0) return std::nullopt;
    }
    // The rest must be exactly "Z", so a missing Z, an offset such as +02:00 and trailing text
    // fail alike.
    if (s != "Z") return std::nullopt;
    const std::int64_t days = daysFromCivil(ymd);
    const Date date{static_cast<double>(days * 86400 + h * 3600 + mi * 60 + sec) + fraction};
    // A fraction that rounds into year 10000 could not be written back.
    if (!isWritableDate(date)) return std::nullopt;
    return date;
}

// ---- numbers ---------------------------------------------------------------------------

std::string formatReal(double v) {
    // These spellings are chosen here because to_chars has its own; parseReal reads them back,
    // taking the sign off before it compares the word.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "+infinity" : "-infinity";
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 stays "0.1".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, end);
}

std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::optional<double> parseReal(std::string_view text) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const std::string word = lower(s);
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (word == "inf" || word == "infinity") {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    // The sign has been taken already, but from_chars accepts a minus of its own: without this
    // test "--5" would read as 5.
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must use up the whole text, so "1.5x" fails, and so does a value beyond double's
    // range such as "1e999".
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return negative ? -v : v;
}

// An integer, or a real when it lies beyond the signed range (unsigned 64-bit values).
struct ParsedInteger {
    bool ok = false;
    bool isReal = false;
    std::int64_t integer = 0;
    double real = 0;
};

ParsedInteger parseInteger(std::string_view text) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // At least one character must follow the prefix. A bare "0x" stays decimal and fails below,
    // because the x is left unread. With the sign taken first, "-0x10" gives -16.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return {};
    std::uint64_t magnitude = 0;
    // An unsigned target reads magnitudes up to 2^64-1 and accepts no sign, so "--5" fails here.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (ec != std::errc() || end != s.data() + s.size()) return {};
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further than the positive. Magnitude 9223372036854775808 has
    // no positive 64-bit signed form to negate, so the minimum is returned directly; smaller ones
    // can be negated.
    if (negative) {
        if (magnitude > kMax + 1) return {};
        if (magnitude == kMax + 1) return {true, false, std::numeric_limits<std::int64_t>::min(), 0};
        return {true, false, -static_cast<std::int64_t>(magnitude), 0};
    }
    // The conversion rounds to a nearby double: 18446744073709551615 becomes
    // 18446744073709551616.0. PropertyList treats large unsigned integers the same way when built
    // from them.
    if (magnitude > kMax) return {true, true, 0, static_cast<double>(magnitude)};
    return {true, false, static_cast<std::int64_t>(magnitude), 0};
}

// ---- texts -----------------------------------------------------------------------------

bool isXmlCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The text as UTF-16, or none when it is not valid UTF-8 or holds a character XML cannot carry.
std::optional<QString> xmlText(const std::string& s) {
    // Stateless makes a sequence cut off at the end of the text count as an error instead of being
    // held for a next call. hasError tells something only after the conversion to QString has run.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
    if (decoder.hasError()) return std::nullopt;
    // toUcs4 joins surrogate pairs, so a character above 0xFFFF is tested as one. Testing the
    // UTF-16 units would refuse it, as its halves lie in the gap from 0xD800 to 0xDFFF.
    for (char32_t c : text.toUcs4()) {
        if (!isXmlCharacter(c)) return std::nullopt;
    }
    return text;
}

bool isValid(const PropertyList& plist, int depth) {
    // Same limit as in Writer::value: a value at depth 256 passes and one at 257 does not.
    // Booleans, numbers and data have no further test and fall through to true.
    if (depth > kMaxDepth) return false;
    if (auto* s = plist.getIf<std::string>()) return xmlText(*s).has_value();
    if (auto* d = plist.getIf<Date>()) return isWritableDate(*d);
    if (auto* a = plist.getIf<PropertyList::Array>()) {
        for (const auto& v : *a) {
            if (!isValid(v, depth + 1)) return false;
        }
    }
    if (auto* dict = plist.getIf<PropertyList::Dictionary>()) {
        for (const auto& [k, v] : *dict) {
            if (!xmlText(k) || !isValid(v, depth + 1)) return false;
        }
    }
    return true;
}

// ---- writing ---------------------------------------------------------------------------

class Writer {
public:
    // The stream keeps the pointer to out, so out must outlive the Writer.
    explicit Writer(QByteArray& out) : xml_(&out) {
        xml_.setAutoFormatting(true);
        xml_.setAutoFormattingIndent(-1);  // tabs, as the platform writes
    }

    void document(const PropertyList& plist) {
        xml_.writeStartDocument();
        xml_.writeDTD(
            R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)");
        xml_.writeStartElement("plist");
        xml_.writeAttribute("version", "1.0");
        value(plist, 0);
        xml_.writeEndElement();
        xml_.writeEndDocument();
        // The stream remembers a failed write, so one test at the end covers the whole document.
        if (xml_.hasError()) throw PropertyListError("property list: the XML writer failed");
    }

private:
    void text(const char* element, const std::string& s) {
        auto t = xmlText(s);
        if (!t) throw PropertyListError("property list: a text is not valid UTF-8 or holds a character XML forbids");
        xml_.writeStartElement(element);
        // A carriage return would come back as a line feed unless written as a reference.
        qsizetype start = 0;
        // Writes the stretches between carriage returns as ordinary text: "a\rb" goes out as a,
        // the reference for character 13, then b. start marks the first unit not yet written.
        for (qsizetype i = 0; i < t->size(); ++i) {
            if (t->at(i) == u'\r') {
                xml_.writeCharacters(t->mid(start, i - start));
                xml_.writeEntityReference("#13");
                start = i + 1;
            }
        }
        xml_.writeCharacters(t->mid(start));
        xml_.writeEndElement();
    }

    void value(const PropertyList& plist, int depth) {
        // A throw from here leaves a half-written buffer, which data() drops along with its local
        // array.
        if (depth > kMaxDepth) throw PropertyListError("property list: nested too deeply");
        const auto& v = plist.value();
        if (auto* b = std::get_if<bool>(&v)) {
            xml_.writeEmptyElement(*b ? "true" : "false");
        } else if (auto* i = std::get_if<std::int64_t>(&v)) {
            xml_.writeTextElement("integer", QString::number(*i));
        } else if (auto* d = std::get_if<double>(&v)) {
            xml_.writeTextElement("real", QString::fromStdString(formatReal(*d)));
        } else if (auto* s = std::get_if<std::string>(&v)) {
            text("string", *s);
        } else if (auto* data = std::get_if<Bytes>(&v)) {
            xml_.writeTextElement("data", QString::fromStdString(base64Encoded(*data)));
        } else if (auto* date = std::get_if<Date>(&v)) {
            if (!isWritableDate(*date))
                throw PropertyListError("property list: a date lies outside the years 0 to 9999");
            xml_.writeTextElement("date", QString::fromStdString(formatDate(*date)));
        } else if (auto* array = std::get_if<PropertyList::Array>(&v)) {
            xml_.writeStartElement("array");
            for (const auto& e : *array) value(e, depth + 1);
            xml_.writeEndElement();
        } else if (auto* dict = std::get_if<PropertyList::Dictionary>(&v)) {
            xml_.writeStartElement("dict");
            // The map iterates in key order, so entries are written sorted and equal dictionaries
            // give the same text.
            for (const auto& [k, e] : *dict) {
                text("key", k);
                value(e, depth + 1);
            }
            xml_.writeEndElement();
        }
    }

    QXmlStreamWriter xml_;
};

// ---- reading ---------------------------------------------------------------------------

class Reader {
public:
    // fromRawData does not copy, so the caller's bytes must stay alive and unchanged while the
    // Reader is in use.
    explicit Reader(std::span<const std::uint8_t> data)
        : xml_(QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                       static_cast<qsizetype>(data.size()))) {}

    // The root may be a plist element holding exactly one value, or a value element standing
    // alone.
    PropertyList document() {
        if (!nextElement()) fail("no property list in the document");
        std::optional<PropertyList> result;
        if (xml_.name() == u"plist") {
            if (nextElement()) {
                result = value(0);
                if (nextElement()) fail("more than one value in <plist>");
            } else {
                fail("<plist> holds no value");
            }
        } else {
            result = value(0);
        }
        // Reads on to the end so that faults after the value are found too. atEnd also turns true
        // on an error, which is why hasError is asked after the loop.
        while (!xml_.atEnd()) {
            if (xml_.readNext() == QXmlStreamReader::StartElement) fail("content after the property list");
        }
        if (xml_.hasError()) fail(xml_.errorString().toStdString());
        return std::move(*result);
    }

private:
    [[noreturn]] void fail(const std::string& what) {
        std::string where =
            " (line " + std::to_string(xml_.lineNumber()) + ", column " + std::to_string(xml_.columnNumber()) + ")";
        throw PropertyListError("property list: " + what + where);
    }

    // Moves to the next start element within the current one; false at its end.
    bool nextElement() {
        for (;;) {
            switch (xml_.readNext()) {
                case QXmlStreamReader::StartElement:
                    return true;
                case QXmlStreamReader::EndElement:
                case QXmlStreamReader::EndDocument:
                    return false;
                // fail does not return, so this case cannot run on into the next one.
                case QXmlStreamReader::Invalid:
                    fail(xml_.errorString().toStdString());
                case QXmlStreamReader::Characters:
                    // Indentation and line breaks between elements pass; other text there is
                    // refused.
                    if (!xml_.isWhitespace()) fail("text outside an element");
                    break;
                default:
                    break;  // declaration, DTD, comments, processing instructions
            }
        }
    }

    std::string elementText() {
        // A child element inside the text raises a stream error. On success the reader stands on
        // this element's end tag, as value() must leave it.
        QString t = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml_.hasError()) fail(xml_.errorString().toStdString());
        return t.toStdString();
    }

    // Used for the Booleans: it moves to the end tag and refuses child elements, while nextElement
    // refuses text.
    void expectEnd() {
        if (nextElement()) fail("unexpected element inside <" + xml_.name().toString().toStdString() + ">");
    }

    // Must be called with the reader on a start element, and returns with it on the matching end
    // element. The loops depend on this: their next nextElement call finds either a sibling or the
    // end of the container.
    PropertyList value(int depth) {
        if (depth > kMaxDepth) fail("nested too deeply");
        const QStringView name = xml_.name();
        if (name == u"dict") {
            PropertyList::Dictionary dict;
            while (nextElement()) {
                if (xml_.name() != u"key") fail("a <dict> entry without <key>");
                std::string key = elementText();
                if (!nextElement()) fail("a <key> without a value");
                // When a key occurs twice, the later value replaces the earlier one.
                dict.insert_or_assign(std::move(key), value(depth + 1));
            }
            return dict;
        }
        if (name == u"array") {
            PropertyList::Array array;
            while (nextElement()) array.push_back(value(depth + 1));
            return array;
        }
        if (name == u"string") return elementText();
        if (name == u"true" || name == u"false") {
            // Taken before expectEnd, because name is a view into the reader and moving on may
            // invalidate it.
            const bool b = name == u"true";
            expectEnd();
            return b;
        }
        if (name == u"integer") {
            const ParsedInteger v = parseInteger(elementText());
            if (!v.ok) fail("an <integer> that is not an integer");
            // Only positive values above 2^63-1 come back as a real.
            if (v.isReal) return v.real;
            return v.integer;
        }
        if (name == u"real") {
            auto v = parseReal(elementText());
            if (!v) fail("a <real> that is not a number");
            return *v;
        }
        if (name == u"date") {
            // The view points into the temporary string, which lives until the end of this
            // statement; parseDate returns a value that keeps no part of it.
            auto v = parseDate(trim(elementText()));
            if (!v) fail("a <date> that is not an ISO 8601 UTC date");
            return *v;
        }
        if (name == u"data") {
            std::string text = elementText();
            std::string compact;
            compact.reserve(text.size());
            // Data is often wrapped and indented over several lines, so whitespace is dropped
            // before decoding.
            for (char c : text) {
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
            }
            auto bytes = base64Decoded(compact);
            if (!bytes) fail("a <data> that is not base64");
            return std::move(*bytes);
        }
        fail("unknown element <" + name.toString().toStdString() + ">");
    }

    QXmlStreamReader xml_;
};

}  // namespace

Bytes PropertyListSerialization::data(const PropertyList& plist, PropertyListFormat format) {
    if (format == PropertyListFormat::binary) return detail::writeBinaryPropertyList(plist);
    QByteArray out;
    // The Writer is a temporary, gone before out is copied into the result.
    Writer(out).document(plist);
    return Bytes(out.begin(), out.end());
}

PropertyList PropertyListSerialization::propertyList(std::span<const std::uint8_t> data) {
    // The start of the data decides the form. Whatever lacks the binary marker goes to the XML
    // reader, which then reports the fault if it is not XML either.
    if (detail::isBinaryPropertyList(data)) return detail::readBinaryPropertyList(data);
    return Reader(data).document();
}

// The format argument is not used: the answer follows the XML rules for either form.
bool PropertyListSerialization::propertyList(const PropertyList& plist, PropertyListFormat) {
    return isValid(plist, 0);
}

}  // namespace quillet
