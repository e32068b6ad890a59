/*
 * Turns font names into faces, each a family, style and file path. Names are lowercased and looked
 * up first in two fixed alias tables, then in the names gathered from files registered at run
 * time, so a registered file cannot replace a built-in name. The registered state is one
 * process-wide object behind a mutex. The emoji and italic lookups check that their file exists
 * before offering a face.
 */
#include "platform/appkit/text/font_registry.h"

#include <array>
#include <map>
#include <mutex>
#include <set>

#include "foundation/text/unicode.h"
#include "platform/appkit/text/text_engine.h"

namespace quillet {

namespace {

constexpr const char kFontFolder[] = "/usr/share/fonts/truetype/dejavu/";

// The values index kFamilies and the stem and slant tables in faceOf, and italicFace casts an
// index back to a Family, so all four must keep the same order.
enum class Family { sans, mono, serif };

constexpr std::array<const char*, 3> kFamilies{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};

// Builds the path from the parts without looking at the disk: serif, bold and italic give
// DejaVuSerif-BoldItalic.ttf, while plain sans has an empty suffix and so no hyphen,
// DejaVuSans.ttf.
FontFace faceOf(Family family, bool bold, bool italic = false) {
    static constexpr std::array<const char*, 3> stems{"DejaVuSans", "DejaVuSansMono", "DejaVuSerif"};
    // The serif family's slanted faces are true italics; the sans families' are obliques.
    static constexpr std::array<const char*, 3> slants{"Oblique", "Oblique", "Italic"};
    const auto i = static_cast<std::size_t>(family);
    std::string suffix = bold ? "Bold" : "";
    if (italic) suffix += slants[i];
    FontFace face{kFamilies[i], bold,
                  std::string(kFontFolder) + stems[i] + (suffix.empty() ? "" : "-" + suffix) + ".ttf",
                  family == Family::mono};
    face.italic = italic;
    return face;
}

struct Alias {
    // Compared directly with a lowercased key, so an entry with a capital letter would never
    // match.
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
    // The emoji font's names give the system face, whose emoji come from the colour face as
    // every face's do; the name still tells an emoji font from a text font.
    {".applecoloremojiui", Family::sans, false},
    {"apple color emoji", Family::sans, false},
    {"applecoloremoji", Family::sans, false},
};

// The slanted faces of fonts-dejavu-extra, by family and PostScript name.
constexpr Alias kItalicAliases[] = {
    {"dejavu sans oblique", Family::sans, false},          {"dejavusans-oblique", Family::sans, false},
    {"dejavu sans bold oblique", Family::sans, true},      {"dejavusans-boldoblique", Family::sans, true},
    {"dejavu sans mono oblique", Family::mono, false},     {"dejavusansmono-oblique", Family::mono, false},
    {"dejavu sans mono bold oblique", Family::mono, true}, {"dejavusansmono-boldoblique", Family::mono, true},
    {"dejavu serif italic", Family::serif, false},         {"dejavuserif-italic", Family::serif, false},
    {"dejavu serif bold italic", Family::serif, true},     {"dejavuserif-bolditalic", Family::serif, true},
};

// The faces of the files the process registered, by lower-cased family and PostScript name.
struct Registered {
    // Guards the three members below; hold it for every read or write of them.
    std::mutex mutex;
    // In order of registration, each path once.
    std::vector<std::filesystem::path> files;
    // The same paths as a set, for the test whether a file was already taken.
    std::set<std::filesystem::path> known;
    std::map<std::string, FontFace> byName;
};

// Allocated and never deleted, so no destructor runs at exit while another thread may still be
// using it.
Registered& registered() {
    static Registered* state = new Registered();  // registrations last as long as the process
    return *state;
}

}  // namespace

// "Helvetica-Bold" becomes "helvetica-bold" and gives the bold sans face. The alias tables are
// constant and need no lock; it is taken only once both have missed. The face is returned as a
// copy, so it stays valid after the lock is released.
std::optional<FontFace> FontRegistry::resolve(std::string_view fontName) {
    const std::string key = unicode::lowercased(fontName);
    for (const auto& alias : kAliases) {
        if (key == alias.name) return faceOf(alias.family, alias.bold);
    }
    for (const auto& alias : kItalicAliases) {
        if (key == alias.name) return faceOf(alias.family, alias.bold, true);
    }
    Registered& state = registered();
    std::lock_guard lock(state.mutex);
    if (auto it = state.byName.find(key); it != state.byName.end()) return it->second;
    return std::nullopt;
}

// True means the file's faces are available, whether added now or by an earlier call. A file that
// yields no faces is not remembered, so a later call tries it again.
bool FontRegistry::registerFontFile(const std::filesystem::path& file) {
    Registered& state = registered();
    {
        // The inner block releases the lock before the file is read, so name lookups on other
        // threads do not wait for the disk.
        std::lock_guard lock(state.mutex);
        if (state.known.count(file)) return true;
    }
    const auto faces = TextEngine::facesOfFile(file.string());
    if (faces.empty()) return false;
    std::lock_guard lock(state.mutex);
    // Checked again because another thread may have registered the same path while the lock was
    // free; the insert lets just one of them go on to add names.
    if (!state.known.insert(file).second) return true;
    state.files.push_back(file);
    for (const auto& named : faces) {
        for (const std::string& name : {named.family, named.postScriptName}) {
            // try_emplace keeps the first face to claim a name. When a file's regular and bold
            // faces share a family name, that name gives whichever is listed first, and the other
            // is reached by its PostScript name.
            if (!name.empty()) state.byName.try_emplace(unicode::lowercased(name), named.face);
        }
    }
    return true;
}

// Returns a copy, so the caller can walk it while other threads register more files.
std::vector<std::filesystem::path> FontRegistry::registeredFiles() {
    Registered& state = registered();
    std::lock_guard lock(state.mutex);
    return state.files;
}

std::optional<FontFace> FontRegistry::emojiFallback() {
    // Looked up once, on the first call; a font installed or removed afterwards does not change
    // the answer in this process.
    static const std::optional<FontFace> face = []() -> std::optional<FontFace> {
        const char* const file = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
        // With an error code the check reports failure as false instead of throwing.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
        return FontFace{"Noto Color Emoji", false, file, false};
    }();
    return face;
}

FontFace FontRegistry::systemFont(bool bold) { return faceOf(Family::sans, bold); }

FontFace FontRegistry::monospacedSystemFont(bool bold) { return faceOf(Family::mono, bold); }

// A face that is already italic comes back unchanged. Otherwise the family name must equal one of
// kFamilies exactly, and bold is carried over: bold "DejaVu Sans" gives
// DejaVuSans-BoldOblique.ttf. Faces of other families get nullopt.
std::optional<FontFace> FontRegistry::italicFace(const FontFace& face) {
    if (face.italic) return face;
    for (std::size_t i = 0; i < kFamilies.size(); ++i) {
        if (face.family != kFamilies[i]) continue;
        FontFace slanted = faceOf(static_cast<Family>(i), face.bold, true);
        std::error_code ec;
        // faceOf only composes a path, so the slanted file is looked for here, and callers get
        // nullopt when it is not installed.
        if (!std::filesystem::is_regular_file(slanted.file, ec)) return std::nullopt;
        return slanted;
    }
    return std::nullopt;
}

}  // namespace quillet
