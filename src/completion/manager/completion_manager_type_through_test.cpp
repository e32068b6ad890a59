// Type-through: the expected edits of the typed keys held against the line the field shows.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "platform/sim/sim_test.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {
namespace {

IRC::EM edit(std::string baseLastLine, std::string insertedText) {
    return IRC::EM{std::move(baseLastLine), 0, std::move(insertedText), Date{}};
}

// The edits the per-key handler records for "h", "e", "l" typed after "Say ".
std::vector<IRC::EM> sayHel() { return {edit("Say ", "h"), edit("Say h", "e"), edit("Say he", "l")}; }

class TypeThroughTest : public sim::SimTest {
protected:
    ~TypeThroughTest() override { CompletionManager::keystrokeTrackingEnabledSetting().reset(); }

    void typeThrough(const std::optional<std::string>& observedLine) {
        std::optional<CursorAttributes> snapshot;
        if (observedLine) {
            snapshot.emplace();
            snapshot->textUpToCursorSanitized = "Dear Ann,\n" + *observedLine;
            snapshot->textUpToCursorSanitizedLastLine = *observedLine;
        }
        CompletionManagerActor::shared().enqueue([&] { manager->typeThrough(snapshot); });
        runtime.runUntilIdle();
    }

    std::shared_ptr<CompletionManager> manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
};

TEST_F(TypeThroughTest, TheFieldConfirmsKeepsOrDropsTheExpectedEdits) {
    struct Case {
        const char* name;
        std::vector<IRC::EM> edits;
        std::optional<std::string> observed;  // none: no snapshot
        bool tracking;
        std::vector<std::string> editsLeft;  // their inserted texts
        bool unanchoredStagedKept;
        bool staleAfter;
    };
    const Case cases[] = {
        {"every edit shown", sayHel(), "Say hel", true, {}, true, false},
        {"the first two shown", sayHel(), "Say he", true, {"l"}, true, false},
        {"the first shown", sayHel(), "Say h", true, {"e", "l"}, true, false},
        {"more than predicted", sayHel(), "Say help", true, {}, false, false},
        {"the field went its own way", sayHel(), "Say hex", true, {}, false, false},
        {"the first edit not applied yet", sayHel(), "Say ", true, {"h", "e", "l"}, true, false},
        {"a space put before the typed key", {edit("x", "a")}, "x a", true, {}, true, false},
        {"an edit whose text holds a line break", {edit("ab", "c\nd")}, "d", true, {}, true, false},
        {"canonically equivalent text", {edit("Say caf", "\u00e9")}, "Say cafe\u0301", true, {}, true, false},
        {"key tracking off", sayHel(), "Say hex", false, {"h", "e", "l"}, true, true},
        {"no snapshot", sayHel(), std::nullopt, true, {"h", "e", "l"}, true, false},
        {"no expected edit", {}, "Say hex", true, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompletionManager::keystrokeTrackingEnabledSetting().setValue(c.tracking);
        for (const bool anchored : {false, true}) {
            SessionPartsTestAccess::expectEdits(sessionOf(*manager).insertion, c.edits);
            SessionPartsTestAccess::markEditsStale(sessionOf(*manager).insertion);
            sessionOf(*manager).decode.stage(CompletionManager::SR{.anchorConfirmed = anchored});
            typeThrough(c.observed);
            std::vector<std::string> left;
            for (const IRC::EM& e : sessionOf(*manager).insertion.pendingEdits()) left.push_back(e.insertedText);
            EXPECT_EQ(left, c.editsLeft);
            EXPECT_EQ(sessionOf(*manager).decode.staged().has_value(), anchored || c.unanchoredStagedKept) << anchored;
            EXPECT_EQ(sessionOf(*manager).insertion.pendingEditsStale(), c.staleAfter);
        }
    }
}

TEST_F(TypeThroughTest, AnEditThatDeletesIsInProgressWhileTheFieldIsStillDeleting) {
    // "teh" corrected to "the": three characters go, then "the" is typed.
    IRC::EM correction{"Say teh", 3, "the", Date{}};
    struct Case {
        const char* observed;
        bool kept;
    };
    const Case cases[] = {
        {"Say teh", true}, {"Say te", true},   {"Say ", true},     {"Say t", true},
        {"Say th", true},  {"Say the", false}, {"Say tex", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.observed);
        SessionPartsTestAccess::expectEdits(sessionOf(*manager).insertion, {correction});
        typeThrough(std::string(c.observed));
        EXPECT_EQ(sessionOf(*manager).insertion.pendingEdits().size(), c.kept ? 1u : 0u);
    }
}

}  // namespace
}  // namespace quillet
