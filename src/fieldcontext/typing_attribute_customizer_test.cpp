#include "fieldcontext/typing_attribute_customizer.h"

#include <gtest/gtest.h>

#include "fieldcontext/field_context_preference_keys.h"
#include "fieldcontext/typing_attributes_test_support.h"
#include "platform/appkit/ns_keyed_archiver.h"
#include "platform/appkit/text/text_engine.h"
#include "preferences/preference_observer.h"

namespace quillet {
namespace {

using Dictionary = PropertyList::Dictionary;
using Format = PropertyListSerialization::PropertyListFormat;
using sim::ElementSpec;
using sim::SimElement;
using sim::SimTextStyle;
using testing_support::TypingAttributes;

const SimTextStyle helvetica14{.fontName = "Helvetica", .fontSize = 14, .color = CGColor::srgb(0.2, 0.3, 0.4, 1)};
const NSColor fieldColour = NSColor::fromCGColor(CGColor::srgb(0.2, 0.3, 0.4, 1));

class ReaderTest : public testing_support::TypingAttributesTest {
protected:
    sim::SimWindow& windowOf(const std::string& bundleIdentifier) {
        return launch(bundleIdentifier).addWindow({.title = "Window", .frame = {100, 100, 700, 500}});
    }
};

TEST_F(ReaderTest, TheRegistryServesEachReadersIdentifiersAndNothingElse) {
    const auto& registry = TypingAttributeCustomizer::registry();
    for (const char* identifier :
         {"com.apple.Terminal", "com.googlecode.iterm2", "com.mitchellh.ghostty", "com.mitchellh.ghostty.debug",
          "com.microsoft.VSCode", "com.microsoft.VSCodeInsiders", "com.todesktop.230313mzl4w4u92",
          "com.exafunction.windsurf", "com.barebones.bbedit"}) {
        EXPECT_TRUE(registry.count(identifier)) << identifier;
    }
    EXPECT_EQ(registry.size(), 9u);
    // Ghostty's identifier is the terminal set's.
    EXPECT_TRUE(CursorAttributes::terminalBundleIdentifiers().count("com.mitchellh.ghostty.debug"));

    const TypingAttributes given{NSFont::systemFont(11), fieldColour};
    EXPECT_EQ(TypingAttributeCustomizer::apply(given, "com.example.Other", std::nullopt), given);
    EXPECT_EQ(TypingAttributeCustomizer::apply(std::nullopt, "com.example.Other", std::nullopt), std::nullopt);
    // Looked up exactly as given.
    EXPECT_EQ(TypingAttributeCustomizer::apply(given, "COM.APPLE.TERMINAL", std::nullopt), given);
}

// ---- The VS Code family ------------------------------------------------------------------------

class VSCodeReaderTest : public ReaderTest {
protected:
    // The editor's field below `depth` plain groups under the element carrying the marker.
    SimElement& editorField(const std::string& bundleIdentifier, int depth, const SimTextStyle& style = helvetica14) {
        SimElement* parent =
            &windowOf(bundleIdentifier)
                 .add({.role = NSAccessibilityGroupRole,
                       .attributes = {{std::string(VSCodeForkAttributeCustomizer::editorMarkerAttribute),
                                       std::string(VSCodeForkAttributeCustomizer::editorMarkerValue)}}});
        for (int i = 0; i < depth; ++i) parent = &parent->add({.role = NSAccessibilityGroupRole});
        return styledField(*parent, "let x", style);
    }
    static void settings(const std::string& folder, const std::string& text) {
        writeHomeFile("Library/Application Support/" + folder + "/User/settings.json", text);
    }
};

TEST_F(VSCodeReaderTest, SettingsWithCommentsAndTrailingCommasAreRead) {
    settings("Code", R"({
        // the editor
        "editor.fontFamily": "'Fira Code', Menlo, monospace", /* a list */
        "editor.fontSize": 15,
        "files.exclude": {"**/.git": true, "a,}": 1,},
    })");
    settings("Cursor", R"({"editor.fontSize": 0})");
    settings("Windsurf", R"({"editor.fontSize": -3, "editor.fontFamily": ""})");
    settings("Code - Insiders",
             R"({"editor.fontSize": "16", "editor.fontFamily": "'Nowhere Mono', monospace, Menlo"})");
    const auto all = VSCodeForkAttributeCustomizer::settingsByBundleIdentifier();
    EXPECT_EQ(all.at("com.microsoft.VSCode"), (VSCodeForkAttributeCustomizer::EditorFontSettings{"Menlo", 15}));
    // Sizes at or below 0 give 12; the default family list resolves to Menlo.
    EXPECT_EQ(all.at("com.todesktop.230313mzl4w4u92"),
              (VSCodeForkAttributeCustomizer::EditorFontSettings{"Menlo", 12}));
    EXPECT_EQ(all.at("com.exafunction.windsurf"), (VSCodeForkAttributeCustomizer::EditorFontSettings{"Menlo", 12}));
    // The search stops at "monospace": no name, and a size of another type keeps 12.
    EXPECT_EQ(all.at("com.microsoft.VSCodeInsiders"),
              (VSCodeForkAttributeCustomizer::EditorFontSettings{std::nullopt, 12}));
}

TEST_F(VSCodeReaderTest, BadSettingsFilesKeepTheDefaults) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"not JSON", "editor.fontSize = 15"},
        {"a list at the top", R"([{"editor.fontSize": 15}])"},
        {"a single-quoted key, which JSON5 allows and we do not", R"({'editor.fontSize': 15})"},
        {"unterminated", R"({"editor.fontSize": 15)"},
        {"binary", "\x01\x02\xff"},
        {"an absurd size", R"({"editor.fontSize": 1e9})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings("Code", c.text);
        EXPECT_EQ(VSCodeForkAttributeCustomizer::readEditorFontSettings("Code"),
                  (VSCodeForkAttributeCustomizer::EditorFontSettings{"Menlo", 12}));
    }
}

TEST_F(VSCodeReaderTest, TrailingCommasGoOnlyOutsideStrings) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"({"a": 1,})", R"({"a": 1})"},
        {R"([1, 2 , ])", R"([1, 2  ])"},
        {R"({"a": ",}", "b": [",]"],})", R"({"a": ",}", "b": [",]"]})"},
        {"{\"a\": 1, // note\n}", "{\"a\": 1 // note\n}"},
        {"{\"a\": 1, /* , } */ }", "{\"a\": 1 /* , } */ }"},
        {R"({"a": "\",", "b": 2})", R"({"a": "\",", "b": 2})"},
        {"[1,,]", "[1,]"},
    };
    for (const auto& c : cases) EXPECT_EQ(VSCodeForkAttributeCustomizer::withoutTrailingCommas(c.text), c.expected);
}

TEST_F(VSCodeReaderTest, OnlyFieldsInsideTheEditorAreServedAndTheFieldsSizeWins) {
    settings("Code", R"({"editor.fontFamily": "Monaco", "editor.fontSize": 17})");
    settings("Code - Insiders", R"({"editor.fontFamily": "'Nowhere Mono', monospace", "editor.fontSize": 16})");
    const auto served = typingAttributes(editorField("com.microsoft.VSCode", 0), "com.microsoft.VSCode");
    ASSERT_TRUE(served && served->font);
    EXPECT_EQ(served->font->fontName(), "Monaco");
    EXPECT_EQ(served->font->pointSize(), 14);  // the field's 14 over the settings' 17
    EXPECT_EQ(served->textColor, fieldColour);

    // The field itself and 48 more ancestors are examined; the marker on the 50th element is not.
    const auto deep = typingAttributes(editorField("com.microsoft.VSCode", 48), "com.microsoft.VSCode");
    EXPECT_EQ(deep->font->fontName(), "Monaco");
    const auto tooDeep = typingAttributes(editorField("com.microsoft.VSCode", 49), "com.microsoft.VSCode");
    EXPECT_EQ(tooDeep->font->fontName(), "Helvetica");

    // A field outside any editor: the field's own attributes.
    auto& outside = styledField(windowOf("com.microsoft.VSCode"), "search", helvetica14);
    EXPECT_EQ(typingAttributes(outside, "com.microsoft.VSCode")->font->fontName(), "Helvetica");
    // Without an element nothing is looked at.
    const TypingAttributes given{NSFont::systemFont(11), fieldColour};
    EXPECT_EQ(TypingAttributeCustomizer::apply(given, "com.microsoft.VSCode", std::nullopt), given);

    // No font reported: the settings' size; an unresolved family: the monospaced system font.
    const auto fallback = typingAttributes(editorField("com.microsoft.VSCodeInsiders", 1, SimTextStyle{}),
                                           "com.microsoft.VSCodeInsiders");
    ASSERT_TRUE(fallback && fallback->font);
    EXPECT_EQ(*fallback->font, NSFont::monospacedSystemFont(16));
    EXPECT_FALSE(fallback->textColor);
}

// ---- BBEdit ------------------------------------------------------------------------------------

class BBEditReaderTest : public ReaderTest {
protected:
    static constexpr const char* kBBEdit = "com.barebones.bbedit";

    // BBEdit launched from a bundle of that version (none: no version in its Info.plist).
    SimElement& bbeditField(std::optional<std::string> version, const char* zoomTitle = nullptr) {
        const std::string bundle = sim.desktop().installApplication(kBBEdit, "BBEdit", version);
        auto& app = sim.desktop().launch({.bundleIdentifier = kBBEdit, .name = "BBEdit", .bundleURL = bundle});
        auto& window = app.addWindow({.title = "untitled", .frame = {100, 100, 700, 500}});
        if (zoomTitle) {
            window.add({.role = NSAccessibilityLayoutAreaRole,
                        .children = {{.role = NSAccessibilityStaticTextRole,
                                      .attributes = {{NSAccessibilityTitleAttribute, "Line 1"}}}}});
            window.add({.role = NSAccessibilityLayoutAreaRole,
                        .children = {{.role = NSAccessibilityStaticTextRole,
                                      .attributes = {{NSAccessibilityTitleAttribute, zoomTitle}}}}});
        }
        return styledField(window, "text", helvetica14);
    }
    static Bytes monacoDescriptor(std::optional<double> size) {
        auto d = NSFontDescriptor::fontDescriptorWithName("Monaco");
        if (size) d = d.addingSize(*size);
        return NSKeyedArchiver::archivedData(d);
    }
};

TEST_F(BBEditReaderTest, VersionsBelowTheReferenceTakeTheEditorFont) {
    writeSuite(kBBEdit, {{"BBEditorFont", monacoDescriptor(11)}});
    const struct {
        const char* name;
        std::optional<std::string> version;
        bool keeps;
    } cases[] = {
        {"below", "450000072", false},
        {"the reference", "450000073", true},
        {"numerically higher", "1000000000", true},
        {"longer but lower by digits", "45000007.9", false},
        {"no version", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto attributes = typingAttributes(bbeditField(c.version), kBBEdit);
        ASSERT_TRUE(attributes && attributes->font);
        EXPECT_EQ(attributes->font->fontName(), c.keeps ? "Helvetica" : "Monaco");
        EXPECT_EQ(attributes->font->pointSize(), c.keeps ? 14 : 11);
        EXPECT_EQ(attributes->textColor, fieldColour);  // the field's colour either way
    }
}

TEST_F(BBEditReaderTest, ThePreferenceSourcesInOrderAndInEitherForm) {
    // The container's binary preferences and the plain ones; the suite has no key.
    writeSuite(kBBEdit, {{"Other", 1}});
    writeHomeFile(
        "Library/Containers/com.barebones.bbedit/Data/Library/Preferences/com.barebones.bbedit.plist",
        PropertyListSerialization::data(Dictionary{{"BBEditorFont", monacoDescriptor(std::nullopt)}}, Format::binary));
    writeHomeFile("Library/Preferences/com.barebones.bbedit.plist",
                  PropertyListSerialization::data(Dictionary{{"BBEditorFont", monacoDescriptor(20)}}));
    // A descriptor without a size makes the font at 12.
    auto editor = BBEditAttributeCustomizer::editorFont();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->fontName(), "Monaco");
    EXPECT_EQ(editor->pointSize(), 12);

    detail::resetTypingAttributeStateForTesting();
    writeHomeFile("Library/Containers/com.barebones.bbedit/Data/Library/Preferences/com.barebones.bbedit.plist",
                  std::string("not a property list"));
    EXPECT_EQ(BBEditAttributeCustomizer::editorFont()->pointSize(), 20);

    // Without "BBEditorFont", "Editor:DefaultFontName" at 12 points; data of another class
    // counts as none.
    detail::resetTypingAttributeStateForTesting();
    writeHomeFile("Library/Preferences/com.barebones.bbedit.plist",
                  PropertyListSerialization::data(
                      Dictionary{{"BBEditorFont", NSKeyedArchiver::archivedData(NSColor::colorWithRed(1, 0, 0, 1))},
                                 {"Editor:DefaultFontName", "Menlo-Regular"}}));
    editor = BBEditAttributeCustomizer::editorFont();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->fontName(), "Menlo-Regular");
    EXPECT_EQ(editor->pointSize(), 12);

    // A name that exists nowhere: no editor font, and the field's attributes stay.
    detail::resetTypingAttributeStateForTesting();
    writeHomeFile("Library/Preferences/com.barebones.bbedit.plist",
                  PropertyListSerialization::data(Dictionary{{"Editor:DefaultFontName", "Nowhere"}}));
    EXPECT_FALSE(BBEditAttributeCustomizer::editorFont());
    EXPECT_EQ(typingAttributes(bbeditField("1"), kBBEdit)->font->fontName(), "Helvetica");
}

TEST_F(BBEditReaderTest, TheLayoutAreasZoomAndTheSwitch) {
    writeSuite(kBBEdit, {{"BBEditorFont", monacoDescriptor(12)}}, Format::binary);
    EXPECT_EQ(typingAttributes(bbeditField("1", "150%"), kBBEdit)->font->pointSize(), 18);
    EXPECT_EQ(typingAttributes(bbeditField("1", " 75 %"), kBBEdit)->font->pointSize(), 9);
    EXPECT_EQ(typingAttributes(bbeditField("1", "inf%"), kBBEdit)->font->pointSize(), 12);
    EXPECT_EQ(typingAttributes(bbeditField("1", "99999%"), kBBEdit)->font->pointSize(), 12);  // past 1,000 points
    // Without an element: zoom 1.0 and no version test.
    const auto unplaced = TypingAttributeCustomizer::apply(std::nullopt, kBBEdit, std::nullopt);
    ASSERT_TRUE(unplaced && unplaced->font);
    EXPECT_EQ(unplaced->font->pointSize(), 12);
    EXPECT_FALSE(unplaced->textColor);

    auto disabled =
        PreferenceObserver<bool>::makeBoolObserver(FieldContextPreferenceKeys::bbeditAttributeOverrideDisabled, false);
    disabled->setValue(true);
    EXPECT_EQ(typingAttributes(bbeditField("1", "150%"), kBBEdit)->font->fontName(), "Helvetica");
    disabled->setValue(false);
}

TEST(NumericCompareTest, RunsOfDigitsCompareAsNumbers) {
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"450000073", "450000073", 0},
        {"450000074", "450000073", 1},
        {"99", "450000073", -1},
        {"0450000073", "450000073", 0},
        {"1.10", "1.9", 1},
        {"1.9", "1.10", -1},
        {"", "1", -1},
        {"a", "1", 1},
        {"abc2", "abc10", -1},
        {"10a", "10", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(numericCompare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// ---- Ghostty -----------------------------------------------------------------------------------

class GhosttyReaderTest : public ReaderTest {
protected:
    static void config(const std::string& relative, const std::string& text) { writeHomeFile(relative, text); }
};

TEST_F(GhosttyReaderTest, WithoutAConfigurationTheFirstDefaultFamilyThatExists) {
    auto& field = styledField(windowOf("com.mitchellh.ghostty"), "$ ls", helvetica14);
    const auto attributes = typingAttributes(field, "com.mitchellh.ghostty");
    ASSERT_TRUE(attributes && attributes->font);
    EXPECT_EQ(attributes->font->fontName(), "Menlo");  // "JetBrains Mono" exists nowhere
    EXPECT_EQ(attributes->font->pointSize(), 13);
    EXPECT_FALSE(attributes->textColor);  // even though the field reported one
}

TEST_F(GhosttyReaderTest, TheFirstKeyWinsAndValuesStayAsWritten) {
    config("Library/Application Support/com.mitchellh.ghostty/config",
           "# fonts\n"
           "  font-size = 15  \n"
           "font-size = 18\n"
           "font-family = Monaco\n"
           "theme\n"
           " = orphan\n"
           "font-family=Menlo\n");
    // The later file in the order is not read when an earlier one exists.
    config(".config/ghostty/config", "font-size = 20\n");
    EXPECT_EQ(GhosttyAttributeCustomizer::configuredAttributes(), NSFont::fontWithName("Monaco", 15));

    const auto keys = GhosttyAttributeCustomizer::parseConfiguration("a=1\n#b=2\nc = \"x\" # note\n=3\nd=\n");
    EXPECT_EQ(keys, (std::map<std::string, std::string>{{"a", "1"}, {"c", "\"x\" # note"}}));
}

TEST_F(GhosttyReaderTest, ATrailingCommentOrAQuotedFamilyDoesNotParse) {
    config(".config/ghostty/config.ghostty", "font-size = 16 # larger\nfont-family = \"Monaco\"\n");
    const auto font = GhosttyAttributeCustomizer::configuredAttributes();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->fontName(), "Menlo");  // the quoted name fails; the defaults follow
    EXPECT_EQ(font->pointSize(), 13);      // "16 # larger" is no number
}

TEST_F(GhosttyReaderTest, SizesOutsideTheBoundsGiveTheDefault) {
    for (const char* size : {"0", "-3", "inf", "nan", "1e9", "12pt"}) {
        detail::resetTypingAttributeStateForTesting();
        config(".config/ghostty/config", std::string("font-size = ") + size + "\n");
        EXPECT_EQ(GhosttyAttributeCustomizer::configuredAttributes()->pointSize(), 13) << size;
    }
}

// ---- iTerm2 ------------------------------------------------------------------------------------

class ITerm2ReaderTest : public ReaderTest {
protected:
    static Dictionary profile(const char* guid, PropertyList font) {
        Dictionary p{{"Guid", guid}, {"Normal Font", std::move(font)}};
        return p;
    }
    static Dictionary foreground() {
        return Dictionary{{"Red Component", 0.5}, {"Green Component", 1}, {"Blue Component", 0.25}};
    }
    std::optional<TypingAttributes> read() {
        auto& field = styledField(windowOf("com.googlecode.iterm2"), "$ ls", helvetica14);
        return typingAttributes(field, "com.googlecode.iterm2");
    }
};

TEST_F(ITerm2ReaderTest, TheDefaultProfilesFontReplacesTheFieldsAndTheColourIsCleared) {
    writeSuite("com.googlecode.iterm2",
               {{"Default Bookmark Guid", "B"},
                {"New Bookmarks", PropertyList::Array{profile("A", "Monaco 20"), profile("B", "Menlo-Regular 12"),
                                                      profile("B", "Monaco 30")}}});
    const auto attributes = read();
    ASSERT_TRUE(attributes && attributes->font);
    EXPECT_EQ(*attributes->font, *NSFont::fontWithName("Menlo-Regular", 12));
    EXPECT_FALSE(attributes->textColor);
}

TEST_F(ITerm2ReaderTest, AFontThatDoesNotReadLeavesThePairToTheColour) {
    const struct {
        const char* name;
        PropertyList font;
        bool withColour;
        const char* expectedFont;  // none: the attributes stay as they were
        bool colourCleared;
    } cases[] = {
        {"one part, with a colour", "Menlo-Regular", true, "Helvetica", true},
        {"a size that does not parse, with a colour", "Menlo-Regular 12pt", true, "Helvetica", true},
        {"an absurd size, with a colour", "Menlo-Regular 1e9", true, "Helvetica", true},
        {"one part, no colour", "Menlo-Regular", false, "Helvetica", false},
        {"not a string, no colour", 12, false, "Helvetica", false},
        {"a name nothing knows, no colour", "Nowhere 12", false, "Helvetica", false},
        {"double spaces", "Monaco  11", false, "Monaco", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detail::resetTypingAttributeStateForTesting();
        Dictionary p = profile("G", c.font);
        if (c.withColour) p["Foreground Color"] = foreground();
        writeSuite("com.googlecode.iterm2",
                   {{"Default Bookmark Guid", "G"}, {"New Bookmarks", PropertyList::Array{p}}});
        const auto attributes = read();
        ASSERT_TRUE(attributes && attributes->font);
        EXPECT_EQ(attributes->font->fontName(), c.expectedFont);
        EXPECT_EQ(!attributes->textColor, c.colourCleared);
    }
}

TEST_F(ITerm2ReaderTest, AMalformedProfileListLeavesTheAttributesAsTheyWere) {
    const struct {
        const char* name;
        Dictionary suite;
    } cases[] = {
        {"an element that is not a dictionary",
         {{"Default Bookmark Guid", "B"},
          {"New Bookmarks", PropertyList::Array{profile("B", "Monaco 12"), PropertyList("stray")}}}},
        {"no default identifier", {{"New Bookmarks", PropertyList::Array{profile("B", "Monaco 12")}}}},
        {"an identifier that is a number",
         {{"Default Bookmark Guid", 7}, {"New Bookmarks", PropertyList::Array{profile("B", "Monaco 12")}}}},
        {"no profile of that identifier",
         {{"Default Bookmark Guid", "C"}, {"New Bookmarks", PropertyList::Array{profile("B", "Monaco 12")}}}},
        {"a list that is a dictionary", {{"Default Bookmark Guid", "B"}, {"New Bookmarks", profile("B", "Monaco 12")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detail::resetTypingAttributeStateForTesting();
        writeSuite("com.googlecode.iterm2", c.suite);
        const auto attributes = read();
        ASSERT_TRUE(attributes && attributes->font);
        EXPECT_EQ(attributes->font->fontName(), "Helvetica");
        EXPECT_EQ(attributes->textColor, fieldColour);
    }
    // A suite file that does not read at all.
    detail::resetTypingAttributeStateForTesting();
    const auto file = UserDefaults::fileForDomain("com.googlecode.iterm2");
    ASSERT_FALSE(atomicWrite(file, std::string("bplist00garbage")));
    EXPECT_EQ(read()->textColor, fieldColour);
    const auto bytes = readFile(file);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "bplist00garbage");  // never rewritten
}

// ---- Terminal ----------------------------------------------------------------------------------

class TerminalReaderTest : public ReaderTest {
protected:
    std::optional<TypingAttributes> read(const std::optional<TypingAttributes>& given) {
        auto& field = styledField(windowOf("com.apple.Terminal"), "$ ls", helvetica14);
        return TypingAttributeCustomizer::apply(given, "com.apple.Terminal", field.element());
    }
    static void profiles(Dictionary basic) {
        writeSuite("com.apple.Terminal",
                   {{"Default Window Settings", "Basic"}, {"Window Settings", Dictionary{{"Basic", std::move(basic)}}}},
                   Format::binary);
    }
};

TEST_F(TerminalReaderTest, AProportionalFontBecomesTheMonospacedSystemFontOfItsSize) {
    profiles({{"Font", NSKeyedArchiver::archivedData(*NSFont::fontWithName("Helvetica", 15))}});
    const auto attributes = read(TypingAttributes{NSFont::systemFont(11), fieldColour});
    ASSERT_TRUE(attributes && attributes->font);
    EXPECT_EQ(*attributes->font, NSFont::monospacedSystemFont(15));
    EXPECT_FALSE(attributes->textColor);
}

TEST_F(TerminalReaderTest, AFixedPitchFontIsTakenAsItIs) {
    profiles({{"Font", NSKeyedArchiver::archivedData(*NSFont::fontWithName("SFMono-Regular", 11))},
              {"TextColor", NSKeyedArchiver::archivedData(NSColor::colorWithRed(0, 1, 0, 1))}});
    const auto attributes = read(std::nullopt);
    ASSERT_TRUE(attributes && attributes->font);
    EXPECT_EQ(attributes->font->fontName(), "SFMono-Regular");
    EXPECT_EQ(attributes->font->pointSize(), 11);
    EXPECT_FALSE(attributes->textColor);  // the terminal's colour decides presence only
}

TEST_F(TerminalReaderTest, NothingReadableLeavesTheAttributesUnchanged) {
    const TypingAttributes given{NSFont::systemFont(11), fieldColour};
    const struct {
        const char* name;
        Dictionary basic;
    } cases[] = {
        {"neither font nor colour", {{"FontAntialias", true}}},
        {"a font archived as a colour", {{"Font", NSKeyedArchiver::archivedData(NSColor::colorWithRed(1, 0, 0, 1))}}},
        {"a font that is a string", {{"Font", "Menlo 12"}}},
        {"a colour that is no archive", {{"TextColor", Bytes{1, 2, 3}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detail::resetTypingAttributeStateForTesting();
        profiles(c.basic);
        EXPECT_EQ(read(given), given);
    }
    // A colour alone makes the pair present: the given font stays, the colour goes.
    detail::resetTypingAttributeStateForTesting();
    profiles({{"TextColor", NSKeyedArchiver::archivedData(NSColor::colorWithRed(0, 1, 0, 1))}});
    EXPECT_EQ(read(given), (TypingAttributes{given.font, std::nullopt}));
    // No default profile name.
    detail::resetTypingAttributeStateForTesting();
    writeSuite("com.apple.Terminal", {{"Window Settings", Dictionary{}}});
    EXPECT_EQ(read(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace quillet
