#include "platform/appkit/text/font_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

TEST(FontRegistryTest, NamesResolveToThePinnedFamilies) {
    struct Case {
        std::string name;
        std::optional<std::pair<std::string, bool>> face;  // family, bold
    };
    const std::vector<Case> cases{
        {"DejaVu Sans", std::pair{"DejaVu Sans", false}},
        {"DejaVuSansMono-Bold", std::pair{"DejaVu Sans Mono", true}},
        {".AppleSystemUIFont", std::pair{"DejaVu Sans", false}},
        {"Helvetica", std::pair{"DejaVu Sans", false}},
        {"helvetica neue", std::pair{"DejaVu Sans", false}},
        {"MENLO", std::pair{"DejaVu Sans Mono", false}},
        {"SFMono-Regular", std::pair{"DejaVu Sans Mono", false}},
        {"Monaco", std::pair{"DejaVu Sans Mono", false}},
        {"Courier", std::pair{"DejaVu Sans Mono", false}},
        {"Times", std::pair{"DejaVu Serif", false}},
        {"Times-Bold", std::pair{"DejaVu Serif", true}},
        // Near misses resolve to nothing.
        {"Helvetica2", std::nullopt},
        {"Helvetica ", std::nullopt},
        {"Menl", std::nullopt},
        {"Comic Sans MS", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto face = FontRegistry::resolve(c.name);
        ASSERT_EQ(face.has_value(), c.face.has_value());
        if (!face) continue;
        EXPECT_EQ(face->family, c.face->first);
        EXPECT_EQ(face->bold, c.face->second);
    }
}

TEST(FontRegistryTest, EveryFaceHasItsPinnedFile) {
    for (const bool bold : {false, true}) {
        for (const auto& face : {FontRegistry::systemFont(bold), FontRegistry::monospacedSystemFont(bold),
                                 *FontRegistry::resolve(bold ? "Times-Bold" : "Times")}) {
            SCOPED_TRACE(face.file);
            EXPECT_TRUE(std::filesystem::is_regular_file(face.file));
        }
    }
}

}  // namespace
}  // namespace quillet
