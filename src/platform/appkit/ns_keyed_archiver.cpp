/*
 * Turns fonts, font descriptors and colours into binary keyed archives and back. Such an archive
 * is a flat "$objects" list whose entries refer to each other by index, with "$top" naming the
 * root. Reading goes through Archive, which checks the envelope and the root's class before the
 * unarchiver picks out members; writing goes through Writer, which hands out an index for each
 * object added. A writer reserves the root first, adds the members, then sets the root and
 * finishes.
 */
#include "platform/appkit/ns_keyed_archiver.h"

#include <charconv>
#include <string>
#include <vector>

#include "platform/property_list.h"

namespace quillet {

namespace {

using Dictionary = PropertyList::Dictionary;
using Array = PropertyList::Array;

// ---- Reading ---------------------------------------------------------------------------------

class Archive {
public:
    // None unless the data is a keyed archive whose root object is of the class.
    static std::optional<Archive> open(std::span<const std::uint8_t> data, std::string_view className) {
        PropertyList plist;
        try {
            plist = PropertyListSerialization::propertyList(data);
        } catch (const PropertyListError&) {
            // Unparsable data ends like any other unsuitable input, with no archive, so callers
            // have one failure to handle.
            return std::nullopt;
        }
        const auto* top = plist.getIf<Dictionary>();
        if (!top) return std::nullopt;
        const auto archiver = field(*top, "$archiver");
        if (!archiver || archiver->as<std::string>() != "NSKeyedArchiver") return std::nullopt;
        const auto objects = field(*top, "$objects");
        const auto roots = field(*top, "$top");
        if (!objects || !objects->is<Array>() || !roots || !roots->is<Dictionary>()) return std::nullopt;
        // The object list is copied out of the parsed plist, so lookups in it do not depend on the
        // plist staying alive.
        Archive archive(*objects->getIf<Array>());
        const auto rootRef = field(*roots->getIf<Dictionary>(), "root");
        if (!rootRef) return std::nullopt;
        const PropertyList* root = archive.resolve(*rootRef);
        if (!root || !root->is<Dictionary>()) return std::nullopt;
        // Only "$classname" is compared, and exactly: a subclass is refused even if its "$classes"
        // list names the wanted class.
        if (archive.className(*root->getIf<Dictionary>()) != className) return std::nullopt;
        archive.root_ = root->getIf<Dictionary>();
        return archive;
    }

    const Dictionary& root() const { return *root_; }

    // A UID reference resolved in "$objects"; a plain value stands for itself; "$null" is none.
    const PropertyList* resolve(const PropertyList& value) const {
        const auto* dict = value.getIf<Dictionary>();
        // Only a dictionary with "CF$UID" as its sole key counts as a reference; with a second key
        // it is an ordinary value.
        if (!dict || dict->size() != 1 || !dict->count("CF$UID")) return &value;
        const auto index = dict->at("CF$UID").as<std::int64_t>();
        // The index comes from the data, so it is checked before use: with four objects, -1 and 4
        // both give none. The entry found is returned as it is, without following a further
        // reference.
        if (!index || *index < 0 || static_cast<std::size_t>(*index) >= objects_.size()) return nullptr;
        const PropertyList& object = objects_[static_cast<std::size_t>(*index)];
        if (object.getIf<std::string>() && *object.getIf<std::string>() == "$null") return nullptr;
        return &object;
    }
    // A missing key, a bad reference and a reference to "$null" all give nullptr, so callers need
    // one check for the three.
    const PropertyList* member(const Dictionary& object, std::string_view key) const {
        auto it = object.find(key);
        return it == object.end() ? nullptr : resolve(it->second);
    }
    std::optional<std::string> className(const Dictionary& object) const {
        const PropertyList* cls = member(object, "$class");
        if (!cls || !cls->is<Dictionary>()) return std::nullopt;
        const PropertyList* name = member(*cls->getIf<Dictionary>(), "$classname");
        if (!name) return std::nullopt;
        return name->as<std::string>();
    }

private:
    explicit Archive(Array objects) : objects_(std::move(objects)) {}
    static std::optional<PropertyList> field(const Dictionary& d, std::string_view key) {
        auto it = d.find(key);
        if (it == d.end()) return std::nullopt;
        return it->second;
    }

    Array objects_;
    const Dictionary* root_ = nullptr;
};

// Accepts nullptr, so a member lookup can be passed straight in. A boolean is refused before the
// conversion, so true cannot pass for a size or a colour space.
std::optional<double> number(const PropertyList* value) {
    if (!value || value->is<bool>()) return std::nullopt;
    return value->as<double>();
}

// "NSRGB" and "NSWhite" hold their components as decimal text, optionally NUL-terminated.
std::optional<std::vector<double>> components(const PropertyList* value) {
    if (!value || !value->is<Bytes>()) return std::nullopt;
    std::string text(value->getIf<Bytes>()->begin(), value->getIf<Bytes>()->end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // The text "1 0.5 0" gives {1, 0.5, 0}. Empty text gives an empty list rather than a failure,
    // so callers must check the count before indexing.
    std::vector<double> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        while (p < end && *p == ' ') ++p;
        if (p == end) break;
        double v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
        // A number must end at a space or at the end of the text, so "1,0" is refused as a whole
        // instead of being read as 1.
        if (ec != std::errc() || (next < end && *next != ' ')) return std::nullopt;
        out.push_back(v);
        p = next;
    }
    return out;
}

// ---- Writing ---------------------------------------------------------------------------------

class Writer {
public:
    static PropertyList uid(std::size_t index) {
        PropertyList::Dictionary d;
        d.insert_or_assign("CF$UID", PropertyList(static_cast<std::int64_t>(index)));
        return PropertyList(d);
    }
    // Returns the reference to store in the parent, not the object itself. Nothing is shared:
    // adding equal objects twice makes two entries.
    PropertyList add(const PropertyList& object) {
        objects_.push_back(object);
        return uid(objects_.size() - 1);
    }
    // Adds the class description that an object's "$class" refers to; Archive::className reads the
    // name back from it.
    PropertyList cls(const std::string& name, const std::vector<std::string>& classes) {
        Array list;
        for (const auto& c : classes) list.push_back(PropertyList(c));
        Dictionary d;
        d.insert_or_assign("$classname", PropertyList(name));
        d.insert_or_assign("$classes", PropertyList(list));
        return add(PropertyList(d));
    }
    // The root is object 1: reserve it before its members are added.
    std::size_t reserve() {
        // The empty entry only holds the index; set must fill it before finish.
        objects_.push_back(PropertyList());
        return objects_.size() - 1;
    }
    void set(std::size_t index, const Dictionary& object) { objects_[index] = PropertyList(object); }
    Bytes finish(std::size_t root) const {
        Dictionary top;
        top.insert_or_assign("root", uid(root));
        Dictionary archive;
        archive.insert_or_assign("$version", PropertyList(std::int64_t{100000}));
        archive.insert_or_assign("$archiver", PropertyList("NSKeyedArchiver"));
        archive.insert_or_assign("$top", PropertyList(top));
        archive.insert_or_assign("$objects", PropertyList(objects_));
        return PropertyListSerialization::data(PropertyList(archive),
                                               PropertyListSerialization::PropertyListFormat::binary);
    }

private:
    // "$null" takes index 0, so the first reserve returns 1 and a reference to 0 resolves to none.
    Array objects_{PropertyList("$null")};
};

// Gives the shortest text that std::from_chars reads back as the same double, at most 24
// characters for a finite value, so the buffer is large enough.
std::string decimal(double v) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : "0";
}

}  // namespace

std::optional<NSFont> NSKeyedUnarchiver::unarchivedFont(std::span<const std::uint8_t> data) {
    const auto archive = Archive::open(data, "NSFont");
    if (!archive) return std::nullopt;
    const PropertyList* name = archive->member(archive->root(), "NSName");
    const auto size = number(archive->member(archive->root(), "NSSize"));
    if (!name || !name->is<std::string>() || !size) return std::nullopt;
    if (auto font = NSFont::fontWithName(*name->getIf<std::string>(), *size)) return font;
    // A font this process cannot make keeps its name; it draws in the system font.
    return NSFont(*name->getIf<std::string>(), *name->getIf<std::string>(), *size);
}

// The attributes are an archived dictionary: two parallel arrays in which keys[i] belongs to
// values[i]. The name is required and the size optional; other attributes are skipped.
std::optional<NSFontDescriptor> NSKeyedUnarchiver::unarchivedFontDescriptor(std::span<const std::uint8_t> data) {
    const auto archive = Archive::open(data, "NSFontDescriptor");
    if (!archive) return std::nullopt;
    const PropertyList* attributes = archive->member(archive->root(), "NSFontDescriptorAttributes");
    if (!attributes || !attributes->is<Dictionary>()) return std::nullopt;
    const Dictionary& dict = *attributes->getIf<Dictionary>();
    const PropertyList* keys = archive->member(dict, "NS.keys");
    const PropertyList* values = archive->member(dict, "NS.objects");
    if (!keys || !values || !keys->is<Array>() || !values->is<Array>()) return std::nullopt;
    const Array& k = *keys->getIf<Array>();
    const Array& v = *values->getIf<Array>();
    // The loop indexes both arrays with one counter, so unequal lengths must be refused first.
    if (k.size() != v.size()) return std::nullopt;
    std::optional<std::string> name;
    std::optional<double> size;
    for (std::size_t i = 0; i < k.size(); ++i) {
        const PropertyList* key = archive->resolve(k[i]);
        // A key that is not a string fails the whole descriptor, while the value of an unknown key
        // may be anything, even unresolvable.
        if (!key || !key->is<std::string>()) return std::nullopt;
        const PropertyList* value = archive->resolve(v[i]);
        if (*key->getIf<std::string>() == "NSFontNameAttribute") {
            if (!value || !value->is<std::string>()) return std::nullopt;
            name = *value->getIf<std::string>();
        } else if (*key->getIf<std::string>() == "NSFontSizeAttribute") {
            // A size that is not a number leaves the descriptor without one instead of failing it.
            size = number(value);
        }
    }
    if (!name) return std::nullopt;
    NSFontDescriptor d = NSFontDescriptor::fontDescriptorWithName(*name);
    if (size) d = d.addingSize(*size);
    return d;
}

std::optional<NSColor> NSKeyedUnarchiver::unarchivedColor(std::span<const std::uint8_t> data) {
    const auto archive = Archive::open(data, "NSColor");
    if (!archive) return std::nullopt;
    const auto space = number(archive->member(archive->root(), "NSColorSpace"));
    if (!space) return std::nullopt;
    // Spaces 1 and 2 hold three colour components and an optional alpha, taken as 1 when left out.
    if (*space == 1 || *space == 2) {
        const auto c = components(archive->member(archive->root(), "NSRGB"));
        if (!c || (c->size() != 3 && c->size() != 4)) return std::nullopt;
        return NSColor((*c)[0], (*c)[1], (*c)[2], c->size() == 4 ? (*c)[3] : 1.0,
                       *space == 1 ? NSColorSpaceNameCalibratedRGB : NSColorSpaceNameDeviceRGB);
    }
    // Spaces 3 and 4 hold one grey level and an optional alpha. The grey becomes equal red, green
    // and blue: "0.5" reads as 0.5, 0.5, 0.5 with alpha 1.
    if (*space == 3 || *space == 4) {
        const auto c = components(archive->member(archive->root(), "NSWhite"));
        if (!c || (c->size() != 1 && c->size() != 2)) return std::nullopt;
        const double w = (*c)[0];
        return NSColor(w, w, w, c->size() == 2 ? (*c)[1] : 1.0,
                       *space == 3 ? NSColorSpaceNameCalibratedRGB : NSColorSpaceNameDeviceRGB);
    }
    return std::nullopt;
}

// The entries come out as 0 "$null", 1 the font, 2 its name and 3 its class; the size is stored
// inline in the font.
Bytes NSKeyedArchiver::archivedData(const NSFont& font) {
    Writer w;
    const std::size_t root = w.reserve();
    Dictionary object;
    object.insert_or_assign("NSName", w.add(PropertyList(font.fontName())));
    object.insert_or_assign("NSSize", PropertyList(font.pointSize()));
    // unarchivedFont does not read these flags; name and size are enough for it.
    object.insert_or_assign("NSfFlags", PropertyList(std::int64_t{font.isFixedPitch() ? 1040 : 16}));
    object.insert_or_assign("$class", w.cls("NSFont", {"NSFont", "NSObject"}));
    w.set(root, object);
    return w.finish(root);
}

Bytes NSKeyedArchiver::archivedData(const NSFontDescriptor& descriptor) {
    Writer w;
    const std::size_t root = w.reserve();
    // Room for both entries up front: no element moves afterwards.
    Array keys;
    Array values;
    keys.reserve(2);
    values.reserve(2);
    if (descriptor.fontName()) {
        keys.push_back(w.add(PropertyList("NSFontNameAttribute")));
        values.push_back(w.add(PropertyList(*descriptor.fontName())));
    }
    if (descriptor.pointSize()) {
        keys.push_back(w.add(PropertyList("NSFontSizeAttribute")));
        // The size goes in as a plain number without an entry of its own; resolve passes such a
        // value through when reading.
        values.emplace_back(*descriptor.pointSize());
    }
    Dictionary attributes;
    attributes.insert_or_assign("NS.keys", PropertyList(keys));
    attributes.insert_or_assign("NS.objects", PropertyList(values));
    attributes.insert_or_assign("$class",
                                w.cls("NSMutableDictionary", {"NSMutableDictionary", "NSDictionary", "NSObject"}));
    Dictionary object;
    object.insert_or_assign("NSFontDescriptorOptions", PropertyList(std::int64_t{0}));
    // The dictionary is added only now that its keys, values and class are in place, because add
    // stores a copy and later changes would not reach it.
    object.insert_or_assign("NSFontDescriptorAttributes", w.add(PropertyList(attributes)));
    object.insert_or_assign("$class", w.cls("NSFontDescriptor", {"NSFontDescriptor", "NSObject"}));
    w.set(root, object);
    return w.finish(root);
}

// Colours are written as RGB whatever they were read from, so a grey comes out with three equal
// components under "NSRGB".
Bytes NSKeyedArchiver::archivedData(const NSColor& color) {
    Writer w;
    const std::size_t root = w.reserve();
    std::string text =
        decimal(color.redComponent()) + " " + decimal(color.greenComponent()) + " " + decimal(color.blueComponent());
    // Alpha is left out when it is exactly 1, which the reader fills in again: opaque red is "1 0
    // 0", half transparent red "1 0 0 0.5".
    if (color.alphaComponent() != 1) text += " " + decimal(color.alphaComponent());
    Bytes rgb(text.begin(), text.end());
    // The text ends in a NUL, which components strips before parsing.
    rgb.push_back(0);
    // Any space name other than device RGB is written as 1.
    const std::int64_t space = color.colorSpaceName() == NSColorSpaceNameDeviceRGB ? 2 : 1;
    Dictionary object;
    object.insert_or_assign("NSColorSpace", PropertyList(space));
    object.insert_or_assign("NSRGB", PropertyList(rgb));
    object.insert_or_assign("$class", w.cls("NSColor", {"NSColor", "NSObject"}));
    w.set(root, object);
    return w.finish(root);
}

}  // namespace quillet
