/*
 * Checks keyed archives both ways: fonts, descriptors and colours go through the archiver and
 * back, and archives built by hand in the XML form go to the unarchiver alone. The two helpers
 * make those by hand, so a case can spoil one part of an otherwise well-formed archive and expect
 * no object. Cases and helpers share fixed positions in the object list: the root is at 1, its
 * class at 2, and whatever a case adds starts at 3.
 */
#include "platform/appkit/ns_keyed_archiver.h"

#include <gtest/gtest.h>

#include "platform/property_list.h"

namespace quillet {
namespace {

using Dictionary = PropertyList::Dictionary;

// A reference to object n of the list, spelled as the one-entry dictionary that the XML form uses.
PropertyList uid(std::int64_t n) {
    Dictionary d;
    d.insert_or_assign("CF$UID", PropertyList(n));
    return PropertyList(d);
}

// An archive written by hand in the XML form: one object of the class with the members given.
Bytes archive(const std::string& className, Dictionary root, const PropertyList::Array& extra = {}) {
    // Added here so that a case lists just the members it is about. The 2 has to match the place
    // of cls in the list below.
    root.insert_or_assign("$class", uid(2));
    Dictionary cls;
    cls.insert_or_assign("$classname", PropertyList(className));
    cls.insert_or_assign("$classes",
                         PropertyList(PropertyList::Array{PropertyList(className), PropertyList("NSObject")}));
    PropertyList::Array objects;
    objects.reserve(3 + extra.size());
    // Position 0 is the null marker. Moving an entry breaks the numbers in $top, in the root and
    // in the cases.
    objects.emplace_back("$null");
    objects.emplace_back(root);
    objects.emplace_back(cls);
    for (const auto& e : extra) objects.push_back(e);
    Dictionary top{{"$archiver", "NSKeyedArchiver"},
                   {"$version", 100000},
                   {"$top", Dictionary{{"root", uid(1)}}},
                   {"$objects", objects}};
    return PropertyListSerialization::data(top);
}

TEST(NSKeyedArchiverTest, FontsDescriptorsAndColoursRoundTrip) {
    const auto menlo = NSFont::fontWithName("Menlo-Regular", 11);
    // The following line dereferences menlo, so a missing font has to end the test here.
    ASSERT_TRUE(menlo);
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedFont(NSKeyedArchiver::archivedData(*menlo)), menlo);

    const auto descriptor = NSFontDescriptor::fontDescriptorWithName("Monaco", 14);
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedFontDescriptor(NSKeyedArchiver::archivedData(descriptor)), descriptor);
    const auto sizeless = NSFontDescriptor::fontDescriptorWithName("Monaco");
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedFontDescriptor(NSKeyedArchiver::archivedData(sizeless)), sizeless);

    for (const NSColor& colour : {NSColor::colorWithRed(0.25, 0.5, 1, 1), NSColor::colorWithRed(0.1, 0.2, 0.3, 0.4),
                                  NSColor(0.5, 0.5, 0.5, 1, NSColorSpaceNameDeviceRGB)}) {
        EXPECT_EQ(NSKeyedUnarchiver::unarchivedColor(NSKeyedArchiver::archivedData(colour)), colour);
    }
    // The archives are binary property lists, as the platform writes them.
    EXPECT_EQ(NSKeyedArchiver::archivedData(*menlo)[0], 'b');
}

TEST(NSKeyedArchiverTest, OnlyTheClassAskedForAndOnlyTheExpectedShapeUnarchive) {
    const Bytes font = NSKeyedArchiver::archivedData(*NSFont::fontWithName("Menlo", 12));
    const Bytes colour = NSKeyedArchiver::archivedData(NSColor::colorWithRed(1, 0, 0, 1));
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedColor(font));
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedFont(colour));
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedFontDescriptor(font));

    // In the out-of-range case the list holds three objects, 0 to 2, so 99 points past its end.
    // Elsewhere uid(3) is the added font name.
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"no data", {}},
        {"not a property list", Bytes{'x', 'y'}},
        {"a property list that is no archive", PropertyListSerialization::data(Dictionary{{"NSName", "Menlo"}})},
        {"another archiver",
         [] {
             // A valid archive is read back and written again with one value changed, so nothing
             // but the archiver's name can make it fail.
             auto plist = PropertyListSerialization::propertyList(
                 archive("NSFont", {{"NSName", uid(3)}, {"NSSize", 12.0}}, {PropertyList("Menlo")}));
             auto dict = *plist.getIf<Dictionary>();
             dict["$archiver"] = "NSArchiver";
             return PropertyListSerialization::data(dict);
         }()},
        {"a subclass name", archive("NSFontSubclass", {{"NSName", uid(3)}, {"NSSize", 12.0}}, {PropertyList("Menlo")})},
        {"a reference out of range", archive("NSFont", {{"NSName", uid(99)}, {"NSSize", 12.0}})},
        {"a name that is a number", archive("NSFont", {{"NSName", 5}, {"NSSize", 12.0}})},
        {"a size that is a Boolean",
         archive("NSFont", {{"NSName", uid(3)}, {"NSSize", true}}, {PropertyList("Menlo")})},
        {"no size", archive("NSFont", {{"NSName", uid(3)}}, {PropertyList("Menlo")})},
    };
    for (const auto& c : cases) EXPECT_FALSE(NSKeyedUnarchiver::unarchivedFont(c.data)) << c.name;

    // A hand-written XML archive reads as the binary one does.
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedFont(
                  archive("NSFont", {{"NSName", uid(3)}, {"NSSize", 12.0}}, {PropertyList("Menlo")})),
              NSFont::fontWithName("Menlo", 12));
    // Colours: malformed components or an unknown colour space.
    const Bytes badRGB{'1', ' ', 'x', 0};
    // Components are text separated by spaces and closed by a zero byte; the second one here is no
    // number.
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedColor(archive("NSColor", {{"NSColorSpace", 1}, {"NSRGB", badRGB}})));
    const Bytes rgb{'1', ' ', '0', ' ', '0', 0};
    // These components are well formed, so the refusal comes from the colour space.
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedColor(archive("NSColor", {{"NSColorSpace", 7}, {"NSRGB", rgb}})));
    const Bytes white{'0', '.', '5', 0};
    // One white value becomes three equal components, and the alpha is 1 when none is written.
    EXPECT_EQ(NSKeyedUnarchiver::unarchivedColor(archive("NSColor", {{"NSColorSpace", 3}, {"NSWhite", white}})),
              NSColor(0.5, 0.5, 0.5, 1, NSColorSpaceNameCalibratedRGB));
}

}  // namespace
}  // namespace quillet
