// Renders of the personalisation and statistics panes, in both appearances, into
// build/renders/settings/.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/identifiers/calendar_days.h"
#include "foundation/identifiers/date_formatter.h"
#include "foundation/installed.h"
#include "history/history_settings.h"
#include "history/training_data_collector.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_render_test_support.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "settings/panes/completion_stats_pane.h"
#include "settings/panes/personalization_settings_pane.h"
#include "settings/settings_services_test_support.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"
#include "support/view_inspector.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {
namespace {

constexpr CGFloat kWidth = 760;

class PaneRendersTest : public sim::SimTest {
protected:
    void SetUp() override {
        sim.system().setTimeZone("Europe/Berlin");
        sim.system().setLocale("en_US");
        runtime.setWallClock(SharedDateFormatters::dayKey().date("2026-03-12")->addingTimeInterval(15 * 3600));
    }
    void TearDown() override {
        window.reset();
        host.reset();
        HistorySettings::trainingDataEnabled().reset();
        runtime.runUntilIdle();
    }
    // Hosts the pane in a titled window at its ideal height for the width.
    void show(AnyView pane) {
        host = std::make_shared<NSHostingView>(std::move(pane));
        host->update();
        runtime.runUntilIdle();
        const CGFloat height = std::ceil(host->sizeThatFits({kWidth, std::nullopt}).height);
        window = std::make_unique<NSWindow>(CGRect(80, 80, kWidth, height), NSWindow::titled);
        window->setContentView(host);
        host->setFrame(CGRect(0, 0, kWidth, height));
        window->orderFrontRegardless();
        host->update();
        runtime.runUntilIdle();
    }
    void render(const std::string& name) {
        host->update();
        const auto renders = sim::renderInBothAppearances(sim.desktop(), *window, "settings", name);
        EXPECT_TRUE(renders.light && renders.dark) << name;
    }
    std::shared_ptr<NSHostingView> host;
    std::unique_ptr<NSWindow> window;
};

TEST_F(PaneRendersTest, Personalization) {
    auto manager = std::make_shared<DatabaseManager>();
    auto collector =
        std::make_shared<TrainingDataCollector>(std::shared_ptr<DatabaseQueue>(manager, &manager->databaseQueue()));
    ScopedInstall<std::shared_ptr<TrainingDataCollector>> scope{&TrainingDataCollector::install, collector};
    manager->databaseQueue().write([](Database& db) {
        for (int i = 0; i < 42; ++i) {
            UserInputRecord r;
            r.id = "render-" + std::to_string(i);
            r.createdAt = Date::now();
            r.updatedAt = r.createdAt;
            r.textUpToCursor = "text";
            insertRecord(db, r);
        }
    });
    show(AnyView(PersonalizationSettingsPane{testing::settingsServices()}));
    render("personalization-off");
    HistorySettings::trainingDataEnabled().setValue(true);
    runtime.runUntilIdle();
    render("personalization-on");
    ViewInspector(*host).button("Delete All…").tap();
    runtime.runUntilIdle();
    render("personalization-delete-dialog");
}

// The editor's text background is rounded with its outline: in light its corners show the
// window's background, not white outside the outline.
TEST_F(PaneRendersTest, TheGlobalEditorsBackgroundIsRoundedWithItsOutline) {
    show(AnyView(GlobalCustomInstructionsEditor{}).padding(20));
    const auto renders = sim::renderInBothAppearances(sim.desktop(), *window, "settings", "custom-instructions-editor");
    ASSERT_TRUE(renders.light && renders.dark);
    const auto editor = ViewInspector(*host).findAll("Representable").front()->view;
    // The background is the padded editor: 8 points around it.
    const CGRect area = editor->convertTo(editor->bounds(), nullptr).insetBy(-8, -8);
    for (const auto* image : {&*renders.light, &*renders.dark}) {
        const double scale = static_cast<double>(image->width()) / kWidth;
        const double windowHeight = window->frame().height();
        const auto at = [&](CGFloat x, CGFloat y) {  // window coordinates, y up
            return sim::pixelAt(*image, static_cast<std::size_t>(x * scale),
                                static_cast<std::size_t>((windowHeight - y) * scale));
        };
        const auto corner = at(area.minX() + 0.5, area.maxY() - 0.5);
        const auto inside = at(area.midX(), area.midY());
        const auto page = at(area.minX() - 4, area.midY());
        EXPECT_EQ(corner, page) << "the corner shows the page behind";
        EXPECT_NE(inside, page) << "the text background is its own";
    }
}

TEST_F(PaneRendersTest, Statistics) {
    const auto file = *CompletionStatsRepository::defaultFileURL();
    auto repository = CompletionStatsRepository::make(file);
    ScopedInstall<std::shared_ptr<CompletionStatsRepository>> scope{&CompletionStatsRepository::install, repository};
    show(AnyView(CompletionStatsPane{testing::settingsServices()}));
    render("statistics-empty");

    CompletionStats stats;
    for (int i = 0; i < 90; ++i) {
        CompletionStats::DayRecord r;
        const std::int64_t words = (i * 37) % 23 == 0 ? 0 : 40 + (i * 53) % 160;
        r.shortCompletions = {words / 4, words, 0, words * 5};
        stats.perDay[SharedDateFormatters::dayKey().string(*CalendarDays::adding(-i, Date::now()))] = r;
    }
    std::ofstream(file, std::ios::binary) << stats.encoded();
    window.reset();
    show(AnyView(CompletionStatsPane{testing::settingsServices()}));
    ViewInspector inspector(*host);
    inspector.picker("Time Range").selectTitle("Last 7 Days");
    runtime.runUntilIdle();
    render("statistics-week");
    inspector.picker("Time Range").selectTitle("Last 90 Days");
    inspector.picker("Group By").selectTitle("Week");
    runtime.runUntilIdle();
    render("statistics-90-days-by-week");
    inspector.picker("Group By").selectTitle("Month");
    runtime.runUntilIdle();
    render("statistics-90-days-by-month");
}

}  // namespace
}  // namespace quillet
