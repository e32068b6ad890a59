// Accepts on the simulated desktop count into the completion statistics: a next word among the
// short completions, the rest of a suggestion among the long ones, each refreshing the status
// item's word count while it is shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "completion/acceptance/accept_desktop_test_support.h"
#include "foundation/installed.h"
#include "models/model_repository.h"
#include "preferences/preference_observer.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {
namespace {

using Stats = CompletionStats::DayRecord::Stats;

class AcceptStatistics : public testing::AcceptDesktopTest {
protected:
    ~AcceptStatistics() override { ModelRepository::showWordCountInMenuBarSetting().reset(); }

    std::shared_ptr<CompletionStatsRepository> statistics =
        CompletionStatsRepository::make(sim.home() / "completionStats.json");

private:
    ScopedInstall<std::shared_ptr<CompletionStatsRepository>> install_{&CompletionStatsRepository::install, statistics};
};

TEST_F(AcceptStatistics, AcceptedSuggestionsCountIntoTodayAndRefreshTheStatusItem) {
    ASSERT_TRUE(manager);
    script({"See the example text", "See the example is long"});
    openField("See the", " ");
    typeKeys("exa");
    ASSERT_EQ(shown(), "mple text");
    ASSERT_FALSE(statistics->todayRecord()) << "typing counts nothing";

    auto& models = ModelRepository::shared();
    int refreshes = models.statusItemButtonUpdateCount();
    acceptNextWord();
    ASSERT_EQ(fieldText(), "See the example");
    EXPECT_EQ(models.statusItemButtonUpdateCount(), refreshes + 1);
    EXPECT_EQ(statistics->todayRecord(),
              (CompletionStats::DayRecord{.shortCompletions = Stats{1, 1, 1, 4}, .longCompletions = {}}));

    refreshes = models.statusItemButtonUpdateCount();
    acceptWhole();
    ASSERT_EQ(fieldText(), "See the example text");
    EXPECT_EQ(models.statusItemButtonUpdateCount(), refreshes + 1);
    EXPECT_EQ(statistics->todayRecord()->longCompletions, (Stats{1, 1, 1, 5}));

    // With the word count hidden the status item is left alone; the counting goes on.
    ModelRepository::showWordCountInMenuBarSetting().setValue(false);
    typeKeys(" and");
    script({"See the example text and more"});
    typeKeys(" m");
    ASSERT_EQ(shown(), "ore");
    refreshes = models.statusItemButtonUpdateCount();
    acceptWhole();
    ASSERT_EQ(fieldText(), "See the example text and more");
    EXPECT_EQ(models.statusItemButtonUpdateCount(), refreshes);
    EXPECT_EQ(statistics->todayRecord()->longCompletions, (Stats{2, 2, 2, 8}));
    EXPECT_TRUE(statistics->isDirty());
}

}  // namespace
}  // namespace quillet
