#include "platform/appkit/text/font_registry.h"

#include <array>

#include "foundation/text/unicode.h"

namespace quillet {

namespace {

constexpr const char kFontFolder[] = "/usr/share/fonts/truetype/dejavu/";

enum class Family { sans, mono, serif };

FontFace faceOf(Family family, bool bold) {
    static constexpr std::array<const char*, 3> families{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};
    static constexpr std::array<const char*, 3> stems{"DejaVuSans", "DejaVuSansMono", "DejaVuSerif"};
    const auto i = static_cast<std::size_t>(family);
    return FontFace{families[i], bold, std::string(kFontFolder) + stems[i] + (bold ? "-Bold" : "") + ".ttf"};
}

struct Alias {
    const char* name;  // lower case
    Family family;
    bool bold;
};

// Family and PostScript names of the pinned files, then the platform's names programs ask for.
constexpr Alias kAliases[] = {
    {"dejavu sans", Family::sans, false},
    {"dejavusans", Family::sans, false},
    {"dejavu sans bold", Family::sans, true},
    {"dejavusans-bold", Family::sans, true},
    {"dejavu sans mono", Family::mono, false},
    {"dejavusansmono", Family::mono, false},
    {"dejavu sans mono bold", Family::mono, true},
    {"dejavusansmono-bold", Family::mono, true},
    {"dejavu serif", Family::serif, false},
    {"dejavuserif", Family::serif, false},
    {"dejavu serif bold", Family::serif, true},
    {"dejavuserif-bold", Family::serif, true},
    {".applesystemuifont", Family::sans, false},
    {".applesystemuifontbold", Family::sans, true},
    {".sf ns", Family::sans, false},
    {"sf pro", Family::sans, false},
    {"sf pro text", Family::sans, false},
    {"helvetica", Family::sans, false},
    {"helvetica-bold", Family::sans, true},
    {"helvetica neue", Family::sans, false},
    {"helveticaneue", Family::sans, false},
    {"helveticaneue-bold", Family::sans, true},
    {"lucida grande", Family::sans, false},
    {"lucidagrande", Family::sans, false},
    {"arial", Family::sans, false},
    {"arialmt", Family::sans, false},
    {"arial-boldmt", Family::sans, true},
    {"sfmono-regular", Family::mono, false},
    {"sfmono-bold", Family::mono, true},
    {"sf mono", Family::mono, false},
    {"menlo", Family::mono, false},
    {"menlo-regular", Family::mono, false},
    {"menlo-bold", Family::mono, true},
    {"monaco", Family::mono, false},
    {"courier", Family::mono, false},
    {"courier-bold", Family::mono, true},
    {"courier new", Family::mono, false},
    {"couriernewpsmt", Family::mono, false},
    {"times", Family::serif, false},
    {"times-roman", Family::serif, false},
    {"times-bold", Family::serif, true},
    {"times new roman", Family::serif, false},
    {"timesnewromanpsmt", Family::serif, false},
    {"georgia", Family::serif, false},
};

}  // namespace

std::optional<FontFace> FontRegistry::resolve(std::string_view fontName) {
    const std::string key = unicode::lowercased(fontName);
    for (const auto& alias : kAliases) {
        if (key == alias.name) return faceOf(alias.family, alias.bold);
    }
    return std::nullopt;
}

FontFace FontRegistry::systemFont(bool bold) { return faceOf(Family::sans, bold); }

FontFace FontRegistry::monospacedSystemFont(bool bold) { return faceOf(Family::mono, bold); }

}  // namespace quillet
