/*
 * Checks the arithmetic and the exact wording of the keystroke report with small figures whose
 * ratios can be worked out by hand. The row helper builds a row that ran, and the local goalLine
 * cuts one verdict out of a whole report. The tests go from percentile and the fits, through full
 * comparisons with missing or zero references, to single goal lines at and beyond their bounds.
 */
#include "support/keystroke_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::bench {
namespace {

TEST(KeystrokeReport, PercentileIsTheNearestRankValue) {
    struct Case {
        std::vector<double> values;
        double q;
        double expected;
    };
    // An even count shows the nearest rank: ten values at 0.5 give rank 5 and so 5, not the 5.5
    // between the middle two. Three values at 0.5 give ceil(1.5), rank 2.
    const std::vector<Case> cases = {
        {{}, 0.5, 0},
        {{7}, 0.5, 7},
        {{7}, 0.9, 7},
        {{10, 1, 9, 2, 8, 3, 7, 4, 6, 5}, 0.5, 5},
        {{10, 1, 9, 2, 8, 3, 7, 4, 6, 5}, 0.9, 9},
        {{10, 1, 9, 2, 8, 3, 7, 4, 6, 5}, 1.0, 10},
        {{3, 1, 2}, 0.5, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(percentile(c.values, c.q), c.expected);
}

TEST(KeystrokeReport, LinearFitRecoversALineAndFallsBackThroughTheOrigin) {
    // The points lie exactly on y = 2 + 0.5 x, so x = 20 gives 12.
    const auto line = LinearFit::of({1, 2, 3, 10}, {2.5, 3, 3.5, 7});
    EXPECT_NEAR(line.intercept, 2, 1e-9);
    EXPECT_NEAR(line.slope, 0.5, 1e-9);
    EXPECT_NEAR(line.at(20), 12, 1e-9);

    // A repeated x has no spread: the mean point (4, 4) gives slope 1 through the origin.
    const auto single = LinearFit::of({4, 4}, {2, 6});
    EXPECT_EQ(single.intercept, 0);
    EXPECT_DOUBLE_EQ(single.at(4), 4);
    EXPECT_EQ(LinearFit::of({}, {}).at(5), 0);
}

TEST(KeystrokeReport, BatchCostIsAMedianPerSizeAndALineBetweenSizes) {
    BatchCostModel cost;
    EXPECT_EQ(cost.at(4), 0);
    // One stalled decode among the one-token batches moves nothing.
    for (const double ms : {10.0, 11.0, 9.0, 500.0, 10.0}) cost.add(1, ms);
    // Sorted, the samples are 9, 10, 10, 11, 500, and rank ceil(2.5) = 3 picks 10; their mean
    // would be 108.
    EXPECT_EQ(cost.at(1), 10);
    // Sizes with fewer than three samples, and sizes never seen, come from the line through the
    // medians: (1, 10), (3, 14), (5, 18).
    cost.add(3, 14);
    cost.add(5, 18);
    cost.add(5, 18);
    // The three medians lie on 8 + 2 x, which gives 14, 16 and 26 for sizes 3, 4 and 9. Size 5 has
    // two samples, still too few to be used directly.
    EXPECT_NEAR(cost.at(3), 14, 1e-9);
    EXPECT_NEAR(cost.at(4), 16, 1e-9);
    EXPECT_NEAR(cost.at(9), 26, 1e-9);
}

// Leaves unavailable empty, so the row counts as run even when its figures are zero.
RowFigures row(const std::string& name, double p50, double p90, double cpu = 1, double tokens = 1) {
    RowFigures r;
    r.name = name;
    r.p50Ms = p50;
    r.p90Ms = p90;
    r.cpuOutsideMs = cpu;
    r.tokensPerKeystroke = tokens;
    return r;
}

// Returns the report's line from "Goal: " up to its newline, or an empty string when no goal
// begins that way. This overload hides the library's goalLine from ordinary lookup inside the
// unnamed namespace; calls that pass a RowFigures still reach the library's through
// argument-dependent lookup.
std::string goalLine(const std::string& report, const std::string& start) {
    const auto at = report.find("Goal: " + start);
    if (at == std::string::npos) return "";
    return report.substr(at, report.find('\n', at) - at);
}

TEST(KeystrokeReport, GoalsAreJudgedOnBothPercentilesOfTheFirstEngineRow) {
    struct Case {
        RowFigures engine;
        std::string plainGoal;
        std::string serverGoal;
    };
    const RowFigures plain = row("plain", 10, 20);
    const RowFigures server = row("server", 40, 90);
    // The first case sits exactly on the plain bound, 12 ÷ 10 = 1.2. The second misses it at p90
    // alone, 25 ÷ 20, and the third at p50 alone, 14 ÷ 10, where 40 ÷ 14 = 2.86 also misses the
    // server's 3.
    const std::vector<Case> cases = {
        {row("ours", 12, 24), "met (p50 1.20 x, p90 1.20 x)", "met (p50 3.33 x, p90 3.75 x)"},
        {row("ours", 11, 25), "not met (p50 1.10 x, p90 1.25 x)", "met (p50 3.64 x, p90 3.60 x)"},
        {row("ours", 14, 20), "not met (p50 1.40 x, p90 1.00 x)", "not met (p50 2.86 x, p90 4.50 x)"},
    };
    for (const Case& c : cases) {
        // A second engine row that would meet both goals must not change the verdict.
        const auto report = keystrokeComparison({c.engine, row("width 1", 1, 1)}, plain, server);
        SCOPED_TRACE(report);
        EXPECT_NE(goalLine(report, "p50 and p90 at most 1.2 x plain").find(c.plainGoal), std::string::npos);
        EXPECT_NE(goalLine(report, "at least 3 x faster than llama-server").find(c.serverGoal), std::string::npos);
    }
}

TEST(KeystrokeReport, AMissingServerLeavesItsRatiosOutAndSaysWhy) {
    RowFigures server;
    server.name = "server";
    server.unavailable = "no llama-server at /x";
    // Both latency ratios to plain are 1.00, so 0.50 (2 ÷ 4) and 1.50 (3 ÷ 2) can come from no
    // other columns.
    const auto report = keystrokeComparison({row("ours", 5, 10, 2, 3)}, row("plain", 5, 10, 4, 2), server);
    EXPECT_NE(report.find("ours ÷ (1) plain"), std::string::npos);
    EXPECT_NE(report.find("0.50 x"), std::string::npos);  // cpu outside
    EXPECT_NE(report.find("1.50 x"), std::string::npos);  // tokens per keystroke
    EXPECT_NE(report.find("ours ÷ (2) server  left out: no llama-server at /x"), std::string::npos);
    // The colon matters: "not met" also contains "met", but not ": met".
    EXPECT_NE(goalLine(report, "p50 and p90 at most").find(": met"), std::string::npos);
    EXPECT_NE(goalLine(report, "at least 3 x").find("not measured (no llama-server at /x)"), std::string::npos);
}

TEST(KeystrokeReport, AReferenceWithoutFiguresGivesNoRatioAndNoMetGoal) {
    // The goals fail by different routes. Ours over plain divides by zero and becomes NAN, while
    // server over ours is 0 ÷ 5 = 0, below the bound of 3.
    const auto report = keystrokeComparison({row("ours", 5, 10, 1, 1)}, row("plain", 0, 0, 0, 0), row("server", 0, 0));
    EXPECT_NE(report.find("n/a"), std::string::npos);
    EXPECT_NE(goalLine(report, "p50 and p90 at most").find("not met"), std::string::npos);
    EXPECT_NE(goalLine(report, "at least 3 x").find("not met"), std::string::npos);

    // The figures stay at zero, so the reason alone must turn the verdict into "not measured".
    RowFigures notRun;
    notRun.name = "ours";
    notRun.unavailable = "filtered out";
    const auto without = keystrokeComparison({notRun}, row("plain", 1, 1), row("server", 1, 1));
    EXPECT_NE(without.find("ours: did not run: filtered out"), std::string::npos);
    EXPECT_NE(goalLine(without, "p50 and p90").find("not measured"), std::string::npos);
}

TEST(KeystrokeReport, GoalsLeftOutPrintNoLineAndServerBoundsMayDifferByPercentile) {
    const RowFigures plain = row("plain", 10, 20);
    const RowFigures server = row("server", 40, 90);
    KeystrokeGoals goals;
    goals.maxRatioToPlain.reset();
    goals.minSpeedupOverServerP90 = 2;
    // 40 ÷ 12 = 3.33 at p50, 90 ÷ 40 = 2.25 at p90: met only because p90's bound is 2.
    const auto report = keystrokeComparison({row("ours", 12, 40)}, plain, server, goals, "Following trace");
    SCOPED_TRACE(report);
    // A title that is passed in replaces the default heading.
    EXPECT_EQ(report.find("\nKeystroke trace"), std::string::npos);
    EXPECT_NE(report.find("\nFollowing trace, our engine as a ratio"), std::string::npos);
    EXPECT_EQ(goalLine(report, "p50 and p90 at most"), "");
    EXPECT_EQ(goalLine(report, "at least 3 x (p50) and 2 x (p90) faster than llama-server"),
              "Goal: at least 3 x (p50) and 2 x (p90) faster than llama-server (server ÷ ours): met (p50 3.33 x, p90 "
              "2.25 x)");
    // The p90 bound of 2 is still set, but without the p50 bound the server goal prints nothing.
    goals.minSpeedupOverServer.reset();
    EXPECT_EQ(keystrokeComparison({row("ours", 12, 40)}, plain, server, goals).find("Goal: "), std::string::npos);
}

TEST(KeystrokeReport, RatioGoalLinesJudgeBothPercentilesAgainstTheirBounds) {
    struct Case {
        RowFigures subject;
        std::string expected;
    };
    const RowFigures reference = row("(3)", 100, 200);
    RowFigures missing = row("(4) whole cycle", 0, 0);
    missing.unavailable = "filtered out";
    // The first case meets the inclusive bound of 1.1 exactly; the next two break it at one
    // percentile each. The last must name the row and its reason.
    const std::vector<Case> cases = {
        {row("(4)", 110, 220), "met (p50 1.10 x, p90 1.10 x)"},
        {row("(4)", 105, 230), "not met (p50 1.05 x, p90 1.15 x)"},
        {row("(4)", 120, 200), "not met (p50 1.20 x, p90 1.00 x)"},
        {missing, "not measured ((4) whole cycle did not run: filtered out)"},
    };
    for (const Case& c : cases) {
        const auto line = goalLine("(4) at most 1.1 x (3)", c.subject, reference, true, 1.1, 1.1);
        EXPECT_EQ(line, "Goal: (4) at most 1.1 x (3): " + c.expected + "\n");
    }
}

TEST(KeystrokeReport, TypeThroughIsMetOnlyWithoutDecodesOrMissedDisplaysAndWithinTheBound) {
    struct Case {
        TypeThrough through;
        std::string expected;
    };
    // After a p99 below and one exactly at the bound of 1 ms, each "not met" case breaks a single
    // condition. The count of missed displays is printed when it is above zero.
    const std::vector<Case> cases = {
        {{40, 0, 0, 0.8}, "met (40 keystrokes, 0 decodes, p99 0.80 ms)"},
        {{40, 0, 0, 1.0}, "met (40 keystrokes, 0 decodes, p99 1.00 ms)"},
        {{40, 0, 0, 1.2}, "not met (40 keystrokes, 0 decodes, p99 1.20 ms)"},
        {{40, 3, 0, 0.5}, "not met (40 keystrokes, 3 decodes, p99 0.50 ms)"},
        {{40, 0, 2, 0.5}, "not met (40 keystrokes, 0 decodes, 2 not shown, p99 0.50 ms)"},
        {{0, 0, 0, 0}, "not measured (no keystroke typed the suggestion shown)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typeThroughGoalLine("type-through", c.through, 1.0), "Goal: type-through: " + c.expected + "\n");
}

}  // namespace
}  // namespace quillet::bench
