// Tests of the typing attributes: simulated fields styled per run, and the chain the builder
// runs on them (the attributed string before the caret, Word's default, the application's reader).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "fieldcontext/caret_fonts.h"
#include "fieldcontext/cursor_attributes.h"
#include "fieldcontext/typing_attribute_customizer.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_text_marker.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/user_defaults.h"

namespace quillet {

inline void PrintTo(const NSFont& font, std::ostream* out) {
    *out << font.fontName() << " " << font.pointSize() << " (" << font.familyName() << ", weight "
         << font.weight().rawValue << ")";
}

}  // namespace quillet

namespace quillet::testing_support {

using TypingAttributes = CursorAttributes::TypingAttributes;

// The once-per-process readings start over in every test.
class TypingAttributesTest : public sim::SimTest {
protected:
    void SetUp() override { detail::resetTypingAttributeStateForTesting(); }
    void TearDown() override { detail::resetTypingAttributeStateForTesting(); }

    sim::SimApp& launch(const std::string& bundleIdentifier) {
        return sim.desktop().launch({.bundleIdentifier = bundleIdentifier, .name = bundleIdentifier});
    }
    // A text area with the caret at the end of its text, styled as given.
    static sim::SimElement& styledField(sim::SimElement& parent, const std::string& text,
                                        const sim::SimTextStyle& style, CGRect frame = CGRect(120, 150, 400, 200)) {
        sim::SimElement& field = parent.addTextArea({.frame = frame, .text = text});
        const auto length = static_cast<std::int64_t>(field.text()->utf16().size());
        field.text()->setStyle(CFRange{0, length}, style);
        field.text()->select(CFRange{length, 0});
        return field;
    }

    // The attributed string of the character before the caret, as the builder asks for it.
    static std::optional<NSAttributedString> beforeCaret(sim::SimElement& field) {
        const CFRange selection = field.text()->selection();
        const std::int64_t end = selection.location + selection.length;
        if (end < 1) return std::nullopt;
        CFType out;
        if (AXUIElementCopyParameterizedAttributeValue(field.element(),
                                                       NSAccessibilityAttributedStringForRangeParameterizedAttribute,
                                                       CFType(AXValue(CFRange{end - 1, 1})), out) != kAXErrorSuccess) {
            return std::nullopt;
        }
        const auto* text = out.getIf<AXAttributedString>();
        if (!text) return std::nullopt;
        return bridgedAttributedString(*text);
    }
    // The style query's parameter for the character before the caret: its marker range.
    static CFType styleParameter(sim::SimElement& field) {
        const CFRange selection = field.text()->selection();
        const std::int64_t end = selection.location + selection.length;
        return CFType(AXTextMarkerRangeCreate(sim::makeSimTextMarker(field.node(), end - 1),
                                              sim::makeSimTextMarker(field.node(), end)));
    }

    // The builder's chain on the character-range route.
    static std::optional<TypingAttributes> typingAttributes(sim::SimElement& field, const std::string& bundleIdentifier,
                                                            bool withStyleQuery = false) {
        std::optional<TypingAttributes> attributes;
        if (auto text = beforeCaret(field)) {
            attributes = CursorAttributes::typingAttributesAtCaret(
                *text, field.element(), withStyleQuery ? std::optional<CFType>(styleParameter(field)) : std::nullopt,
                bundleIdentifier);
        }
        if (CursorAttributes::wordBundleIdentifiers().count(bundleIdentifier)) {
            attributes = CursorAttributes::wordDefaultTypingAttributes(attributes, field.element());
        }
        return TypingAttributeCustomizer::apply(attributes, bundleIdentifier, field.element());
    }

    // A file under the simulated home, folders made as needed.
    static void writeHomeFile(const std::filesystem::path& relative, const std::string& text) {
        const auto path = NSHomeDirectory() / relative;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_FALSE(atomicWrite(path, text));
    }
    static void writeHomeFile(const std::filesystem::path& relative, const Bytes& bytes) {
        const auto path = NSHomeDirectory() / relative;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_FALSE(atomicWrite(path, bytes));
    }
    // Another application's defaults suite, as its file in the defaults folder.
    static void writeSuite(
        const std::string& domain, const PropertyList::Dictionary& values,
        PropertyListSerialization::PropertyListFormat format = PropertyListSerialization::PropertyListFormat::xml) {
        const auto path = UserDefaults::fileForDomain(domain);
        std::filesystem::create_directories(path.parent_path());
        ASSERT_FALSE(atomicWrite(path, PropertyListSerialization::data(PropertyList(values), format)));
    }
};

}  // namespace quillet::testing_support
