#include "platform/appkit/text/text_engine.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextLayout>
#include <QtGui/QTextOption>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/appkit/text/text_engine_drawing.h"

namespace quillet {

namespace {

std::mutex& engineMutex() {
    static std::mutex mutex;
    return mutex;
}

// Qt's fonts need a GUI application object; the process gets one on the offscreen platform,
// made once and never destroyed. None when another kind of application object exists.
bool startGui() {
    static const bool started = [] {
        if (QCoreApplication::instance())
            return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        static int argc = 3;
        static char arg0[] = "quillet";
        static char arg1[] = "-platform";
        static char arg2[] = "offscreen";
        static char* argv[] = {arg0, arg1, arg2, nullptr};
        // The platform's start-up remarks (a missing runtime folder) are no concern of ours,
        // and the layer writes nothing of its own.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        new QGuiApplication(argc, argv);
        qInstallMessageHandler(previous);
        return true;
    }();
    return started;
}

// The Qt family of the face's file, registered on first use; none when it cannot be loaded.
std::optional<QString> registeredFamily(const FontFace& face) {
    static std::map<std::string, std::optional<QString>> families;
    const auto it = families.find(face.file);
    if (it != families.end()) return it->second;
    std::optional<QString> family;
    std::error_code ec;
    if (std::filesystem::is_regular_file(face.file, ec)) {
        const int id = QFontDatabase::addApplicationFont(QString::fromStdString(face.file));
        const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (!names.isEmpty()) family = names.front();
    }
    families.emplace(face.file, family);
    return family;
}

// Text is measured at one size in pixels and scaled: the font engine rounds a font's size to
// whole pixels (the fonts ask for it), while unhinted design advances scale exactly. At 256
// pixels an em is 2048 / 8 units, so the measures are exact in Qt's 1/64 pixel steps.
constexpr int kReferencePixels = 256;

std::optional<QFont> fontFor(const FontFace& face, CGFloat pointSize) {
    if (!startGui() || !(pointSize > 0) || !std::isfinite(pointSize)) return std::nullopt;
    const auto family = registeredFamily(face);
    if (!family) return std::nullopt;
    QFont font(*family);
    font.setBold(face.bold);
    font.setItalic(face.italic);
    font.setStretch(QFont::Unstretched);  // the family also names condensed faces
    font.setPixelSize(kReferencePixels);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    // Missing glyphs take the font's own box instead of another font's: the same on every machine.
    font.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::NoFontMerging | QFont::ForceOutline));
    return font;
}

// Whether a grapheme cluster shows as an emoji: a scalar drawn as an emoji by default, or
// one that may be, asked to by the emoji variation selector, a keycap or a skin-tone modifier.
bool isEmojiCluster(std::u16string_view cluster) {
    if (cluster.empty()) return false;
    std::size_t i = 0;
    UChar32 first = 0;
    U16_NEXT(cluster.data(), i, cluster.size(), first);
    if (u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION)) return true;
    if (!u_hasBinaryProperty(first, UCHAR_EMOJI)) return false;
    while (i < cluster.size()) {
        UChar32 next = 0;
        U16_NEXT(cluster.data(), i, cluster.size(), next);
        if (next == 0xFE0E) return false;  // asked for the text form
        if (next == 0xFE0F || next == 0x20E3 || u_hasBinaryProperty(next, UCHAR_EMOJI_MODIFIER)) return true;
    }
    return false;
}

// A scan that spares most text the cluster walk: without a surrogate, a symbol that may be
// an emoji or one of the selectors that make one, a text holds no emoji (plain digits, '#'
// and '*' are emoji only before a selector or keycap).
bool mayHoldEmoji(const QString& text) {
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0xA9) continue;
        if (QChar::isSurrogate(unit) || unit == 0xFE0F || unit == 0x20E3 || u_hasBinaryProperty(unit, UCHAR_EMOJI))
            return true;
    }
    return false;
}

// The emoji clusters of the text, as Qt ranges.
std::vector<std::pair<int, int>> emojiRanges(const QString& text) {
    std::vector<std::pair<int, int>> ranges;
    if (!mayHoldEmoji(text)) return ranges;
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* clusters = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(units.data()),
                                         static_cast<int32_t>(units.size()), &status);
    if (U_FAILURE(status)) return ranges;
    for (int32_t start = ubrk_first(clusters), end = ubrk_next(clusters); end != UBRK_DONE;
         start = end, end = ubrk_next(clusters)) {
        if (!isEmojiCluster(units.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))))
            continue;
        if (!ranges.empty() && ranges.back().first + ranges.back().second == start) {
            ranges.back().second += end - start;
        } else {
            ranges.emplace_back(start, end - start);
        }
    }
    ubrk_close(clusters);
    return ranges;
}

// Emoji in the text take the pinned colour face, at the base font's size; false when the
// text has none (or the face is missing).
bool useEmojiFallback(QTextLayout& layout, const QFont& base) {
    const auto ranges = emojiRanges(layout.text());
    if (ranges.empty()) return false;
    const auto face = FontRegistry::emojiFallback();
    if (!face) return false;
    const auto family = registeredFamily(*face);
    if (!family) return false;
    QFont emoji(*family);
    emoji.setPixelSize(base.pixelSize());
    emoji.setHintingPreference(QFont::PreferNoHinting);
    emoji.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::NoFontMerging));
    QTextCharFormat format;
    format.setFont(emoji);
    QList<QTextLayout::FormatRange> formats;
    for (const auto& [start, length] : ranges) formats.append({start, length, format});
    layout.setFormats(formats);
    return true;
}

std::uint16_t u16(const QByteArray& table, int offset) {
    if (offset < 0 || offset + 2 > table.size()) return 0;
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(table[offset]) << 8) |
                                      static_cast<std::uint8_t>(table[offset + 1]));
}

// Record 6 of the "name" table: the PostScript name.
std::string postScriptName(const QByteArray& name) {
    const int count = u16(name, 2);
    const int strings = u16(name, 4);
    for (int i = 0; i < count; ++i) {
        const int record = 6 + 12 * i;
        if (u16(name, record + 6) != 6) continue;
        const int platform = u16(name, record);
        const int length = u16(name, record + 8);
        const int offset = strings + u16(name, record + 10);
        if (offset + length > name.size()) continue;
        std::string out;
        if (platform == 0 || platform == 3) {  // UTF-16 big-endian; PostScript names are ASCII
            for (int k = 0; k + 1 < length; k += 2) {
                const std::uint16_t c = u16(name, offset + k);
                if (c < 0x80) out += static_cast<char>(c);
            }
        } else {
            out.assign(name.constData() + offset, static_cast<std::size_t>(length));
        }
        if (!out.empty()) return out;
    }
    return {};
}

}  // namespace

std::vector<TextEngine::NamedFace> TextEngine::facesOfFile(const std::string& file) {
    std::lock_guard lock(engineMutex());
    std::error_code ec;
    if (!startGui() || !std::filesystem::is_regular_file(file, ec)) return {};
    const QRawFont raw(QString::fromStdString(file), kReferencePixels, QFont::PreferNoHinting);
    if (!raw.isValid()) return {};
    const QByteArray post = raw.fontTable("post");
    const bool fixedPitch = post.size() >= 16 && (u16(post, 12) != 0 || u16(post, 14) != 0);
    NamedFace named;
    named.family = raw.familyName().toStdString();
    named.postScriptName = postScriptName(raw.fontTable("name"));
    named.face = FontFace{named.family, raw.weight() >= QFont::Bold, file, fixedPitch};
    named.face.italic = raw.style() != QFont::StyleNormal;
    return {named};
}

bool TextEngine::start() {
    std::lock_guard lock(engineMutex());
    return startGui();
}

std::optional<FontMetrics> TextEngine::metrics(const FontFace& face, CGFloat pointSize) {
    std::lock_guard lock(engineMutex());
    const auto font = fontFor(face, pointSize);
    if (!font) return std::nullopt;
    const QFontMetricsF metrics(*font);
    const CGFloat scale = pointSize / kReferencePixels;
    return FontMetrics{metrics.ascent() * scale, metrics.descent() * scale, metrics.leading() * scale,
                       metrics.capHeight() * scale, metrics.xHeight() * scale};
}

namespace {

// One unbroken line at the reference size, as measuring and drawing both set it.
QTextLine setOneLine(QTextLayout& layout, CGFloat scale, std::optional<bool> rightToLeft = std::nullopt) {
    QTextOption option;
    // Set from the left in either direction, so a right-to-left line does not stand at the
    // far end of the unbounded line.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    if (rightToLeft) option.setTextDirection(*rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    option.setTabStopDistance(TextEngine::kTabInterval / scale);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e7);
    layout.endLayout();
    return line;
}

}  // namespace

std::optional<std::vector<CGFloat>> TextEngine::offsets(std::u16string_view text, const FontFace& face,
                                                        CGFloat pointSize) {
    return offsets(text, face, pointSize, std::nullopt);
}

namespace {

// Where a long left-to-right text is measured in pieces: after a space, at least this far from
// the piece's start. The engine's caret position costs as much as the text before it in its
// item, so one long piece would cost the square of its length.
constexpr std::size_t kMeasuredPiece = 256;

// The end of the piece that starts at `from`: after the first space at least kMeasuredPiece
// units on that a new piece can start at (not before a combining mark or inside a pair), else
// the text's end.
std::size_t pieceEnd(std::u16string_view text, std::size_t from) {
    for (std::size_t k = from + kMeasuredPiece; k < text.size(); ++k) {
        if (text[k - 1] != u' ') continue;
        const char16_t next = text[k];
        if (U16_IS_TRAIL(next) || u_getCombiningClass(next) != 0 || u_charType(next) == U_NON_SPACING_MARK) continue;
        return k;
    }
    return text.size();
}

}  // namespace

std::optional<std::vector<CGFloat>> TextEngine::offsets(std::u16string_view text, const FontFace& face,
                                                        CGFloat pointSize, std::optional<bool> rightToLeft) {
    // A long left-to-right line without tabs (whose stops count from the line's start) is the
    // sum of its pieces between spaces, measured one after the other: linear in its length.
    if (rightToLeft == false && text.size() > 2 * kMeasuredPiece && text.find(u'\t') == std::u16string_view::npos) {
        std::vector<CGFloat> out(text.size() + 1, 0);
        CGFloat x = 0;
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t to = pieceEnd(text, from);
            if (from == 0 && to == text.size()) break;  // no place to cut: measured whole below
            const auto piece = offsets(text.substr(from, to - from), face, pointSize, false);
            if (!piece) return std::nullopt;
            for (std::size_t k = 1; k < piece->size(); ++k) out[from + k] = x + (*piece)[k];
            x += piece->back();
            from = to;
            if (from == text.size()) return out;
        }
    }
    std::lock_guard lock(engineMutex());
    const auto font = fontFor(face, pointSize);
    if (!font) return std::nullopt;
    const QString string = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    QTextLayout layout(string, *font);
    useEmojiFallback(layout, *font);
    const CGFloat scale = pointSize / kReferencePixels;
    const QTextLine line = setOneLine(layout, scale, rightToLeft);
    std::vector<CGFloat> out(text.size() + 1, 0);
    if (!line.isValid()) return out;
    for (std::size_t i = 0; i <= text.size(); ++i) out[i] = line.cursorToX(static_cast<int>(i)) * scale;
    return out;
}

detail::PaintedLine detail::paintTextLine(QPainter& painter, std::u16string_view text, const FontFace& face,
                                          CGFloat pointSize, const CGColor& color, std::optional<bool> rightToLeft) {
    std::lock_guard lock(engineMutex());
    const auto font = fontFor(face, pointSize);
    if (!font || text.empty()) return {};
    const QString string = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    QTextLayout layout(string, *font);
    const bool emoji = useEmojiFallback(layout, *font);
    const CGFloat scale = pointSize / kReferencePixels;
    const QTextLine line = setOneLine(layout, scale, rightToLeft);
    if (!line.isValid()) return {};
    const auto& rgb = color.rgbComponents();
    const auto channel = [](CGFloat v) { return std::isfinite(v) ? std::clamp<CGFloat>(v, 0, 1) : 0.0; };
    painter.save();
    painter.scale(scale, scale);
    // Colour glyphs ignore the pen: a line with emoji fades as a whole instead.
    const CGFloat alpha = channel(color.alpha());
    if (emoji) painter.setOpacity(painter.opacity() * alpha);
    painter.setPen(QColor::fromRgbF(static_cast<float>(channel(rgb[0])), static_cast<float>(channel(rgb[1])),
                                    static_cast<float>(channel(rgb[2])), static_cast<float>(emoji ? 1.0 : alpha)));
    line.draw(&painter, QPointF(0, -line.ascent()));
    painter.restore();
    // The whole line's advance: the end's caret stands at the left of right-to-left text.
    return {line.horizontalAdvance() * scale, line.ascent() * scale, line.descent() * scale};
}

namespace {

struct BidiRun {
    std::size_t start;
    std::size_t length;
    bool rightToLeft;
};

// The line's level runs in visual order, left to right; one left-to-right run when the
// algorithm cannot run.
std::vector<BidiRun> visualRuns(std::u16string_view text, bool rightToLeft) {
    std::vector<BidiRun> runs;
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(text.size()), 0, &status);
    if (U_SUCCESS(status)) {
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                      rightToLeft ? 1 : 0, nullptr, &status);
    }
    const int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi, &status) : 0;
    for (int32_t i = 0; U_SUCCESS(status) && i < count; ++i) {
        int32_t start = 0, length = 0;
        const UBiDiDirection direction = ubidi_getVisualRun(bidi, i, &start, &length);
        runs.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(length), direction == UBIDI_RTL});
    }
    if (bidi) ubidi_close(bidi);
    if (U_FAILURE(status)) runs = {{0, text.size(), rightToLeft}};
    return runs;
}

}  // namespace

bool TextEngine::isRightToLeftParagraph(std::u16string_view text) {
    return ubidi_getBaseDirection(reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size())) ==
           UBIDI_RTL;
}

std::optional<TextEngine::LineLayout> TextEngine::layOutLine(std::u16string_view text, const std::vector<LineRun>& runs,
                                                             bool rightToLeft) {
    LineLayout result;
    const std::size_t n = text.size();
    result.leading.assign(n + 1, 0);
    result.trailing.assign(n, 0);
    if (n == 0) return result;
    // The font run of each unit.
    if (runs.empty()) return std::nullopt;
    std::vector<std::size_t> runOf(n, runs.size() - 1);
    std::size_t at = 0;
    for (std::size_t r = 0; r < runs.size() && at < n; ++r) {
        for (std::size_t k = 0; k < runs[r].length && at < n; ++k) runOf[at++] = r;
    }

    bool measured = false;
    CGFloat x = 0;
    for (const BidiRun& level : visualRuns(text, rightToLeft)) {
        // The font runs inside this level run, in logical order, then in the run's visual order.
        std::vector<LinePiece> pieces;
        for (std::size_t k = level.start; k < level.start + level.length;) {
            std::size_t end = k;
            while (end < level.start + level.length && runOf[end] == runOf[k]) ++end;
            pieces.push_back({k, end - k, runOf[k], level.rightToLeft, 0, 0});
            k = end;
        }
        if (level.rightToLeft) std::reverse(pieces.begin(), pieces.end());
        for (LinePiece& piece : pieces) {
            const LineRun& run = runs[piece.run];
            const auto offsets =
                TextEngine::offsets(text.substr(piece.start, piece.length), run.face, run.pointSize, piece.rightToLeft);
            piece.x = x;
            if (offsets && offsets->size() == piece.length + 1) {
                measured = true;
                const CGFloat left = *std::min_element(offsets->begin(), offsets->end());
                piece.width = *std::max_element(offsets->begin(), offsets->end()) - left;
                for (std::size_t k = 0; k < piece.length; ++k) {
                    result.leading[piece.start + k] = x + (*offsets)[k] - left;
                    result.trailing[piece.start + k] = x + (*offsets)[k + 1] - left;
                }
            } else {
                for (std::size_t k = 0; k < piece.length; ++k) {
                    result.leading[piece.start + k] = result.trailing[piece.start + k] = x;
                }
            }
            x += piece.width;
            result.pieces.push_back(piece);
        }
    }
    if (!measured) return std::nullopt;
    result.leading[n] = result.trailing[n - 1];
    result.width = x;
    return result;
}

}  // namespace quillet
