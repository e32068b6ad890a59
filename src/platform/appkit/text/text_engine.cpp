#include "platform/appkit/text/text_engine.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRawFont>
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
    font.setStretch(QFont::Unstretched);  // the family also names condensed faces
    font.setPixelSize(kReferencePixels);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    // Missing glyphs take the font's own box instead of another font's: the same on every machine.
    font.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::NoFontMerging | QFont::ForceOutline));
    return font;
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
QTextLine layOutLine(QTextLayout& layout, CGFloat scale) {
    QTextOption option;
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
    std::lock_guard lock(engineMutex());
    const auto font = fontFor(face, pointSize);
    if (!font) return std::nullopt;
    const QString string = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    QTextLayout layout(string, *font);
    const CGFloat scale = pointSize / kReferencePixels;
    const QTextLine line = layOutLine(layout, scale);
    std::vector<CGFloat> out(text.size() + 1, 0);
    if (!line.isValid()) return out;
    for (std::size_t i = 0; i <= text.size(); ++i) out[i] = line.cursorToX(static_cast<int>(i)) * scale;
    return out;
}

detail::PaintedLine detail::paintTextLine(QPainter& painter, std::u16string_view text, const FontFace& face,
                                          CGFloat pointSize, const CGColor& color) {
    std::lock_guard lock(engineMutex());
    const auto font = fontFor(face, pointSize);
    if (!font || text.empty()) return {};
    const QString string = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    QTextLayout layout(string, *font);
    const CGFloat scale = pointSize / kReferencePixels;
    const QTextLine line = layOutLine(layout, scale);
    if (!line.isValid()) return {};
    const auto& rgb = color.rgbComponents();
    const auto channel = [](CGFloat v) { return std::isfinite(v) ? std::clamp<CGFloat>(v, 0, 1) : 0.0; };
    painter.save();
    painter.scale(scale, scale);
    painter.setPen(QColor::fromRgbF(static_cast<float>(channel(rgb[0])), static_cast<float>(channel(rgb[1])),
                                    static_cast<float>(channel(rgb[2])), static_cast<float>(channel(color.alpha()))));
    line.draw(&painter, QPointF(0, -line.ascent()));
    painter.restore();
    return {line.cursorToX(static_cast<int>(text.size())) * scale, line.ascent() * scale, line.descent() * scale};
}

}  // namespace quillet
