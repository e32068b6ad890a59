// CompletionStatsPane: today's counts from the live statistics, and for a chosen time range,
// metric and grouping a bar chart with three figures computed from the saved statistics file,
// which is read when the pane comes on screen and each time the settings window becomes key.
// It only reads. Main thread only.
#pragma once

#include <optional>

#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"
#include "settings/panes/completion_stats_model.h"
#include "settings/settings_services.h"

namespace quillet {

struct CompletionStatsPane {
    // The one series name of the chart.
    static constexpr const char* kSeries = "Total";

    // Reads the saved statistics into the state on the main queue when the services have a
    // statistics repository; a file that cannot be read leaves the state as it was.
    static void startLoad(const SettingsServices& services, const State<CompletionStats>& stats);

    SharedSettingsServices services{};

    AnyView body(ViewContext& ctx) const;
};

}  // namespace quillet
