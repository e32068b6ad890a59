// The figures of the keystroke benchmark's rows and the comparison printed after them: each
// figure of our engine as a ratio to plain llama.cpp and to llama-server, and one line per goal.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillet::bench {

// The value at quantile q (0 < q <= 1) by nearest rank: an observed value, never one between
// two. 0 for no values.
double percentile(std::vector<double> values, double q);

// Least squares y = intercept + slope x; with a single distinct x, the line through the origin
// and the mean.
struct LinearFit {
    double intercept = 0;
    double slope = 0;
    double at(double x) const { return intercept + slope * x; }
    static LinearFit of(const std::vector<double>& x, const std::vector<double>& y);
};

// A cost per decode batch by its token count, from measured batches: the median of that size's
// samples when it has at least three, else the least-squares line through the per-size medians.
// Medians, so that a decode the shared machine stalled does not move the estimate.
class BatchCostModel {
public:
    void add(int tokens, double cost) { samples_[tokens].push_back(cost); }
    bool empty() const { return samples_.empty(); }
    double at(int tokens) const;

private:
    std::map<int, std::vector<double>> samples_;
};

// One row's figures per keystroke. A row that could not run has a reason and no figures.
struct RowFigures {
    std::string name;
    std::string unavailable;  // empty when the row ran
    double p50Ms = 0;
    double p90Ms = 0;
    double cpuOutsideMs = 0;
    double tokensPerKeystroke = 0;
    bool ran() const { return unavailable.empty(); }
};

// A goal left out (none) prints no line.
struct KeystrokeGoals {
    std::optional<double> maxRatioToPlain = 1.2;     // engine ÷ plain llama.cpp, p50 and p90
    std::optional<double> minSpeedupOverServer = 3;  // llama-server ÷ engine at p50
    std::optional<double> minSpeedupOverServerP90;   // at p90; the p50 bound when none
};

// The ratio table of every engine row to the plain and the server row under a title, then the
// goal lines, judged on the first engine row (the product's widths).
std::string keystrokeComparison(const std::vector<RowFigures>& engineRows, const RowFigures& plain,
                                const RowFigures& server, const KeystrokeGoals& goals = {},
                                const std::string& title = "Keystroke trace");

// "Goal: <goal>: met (p50 1.05 x, p90 1.08 x)\n": subject ÷ reference at most the bounds, or
// with subjectOverReference false reference ÷ subject at least them; "not measured (...)" when
// either row did not run.
std::string goalLine(const std::string& goal, const RowFigures& subject, const RowFigures& reference,
                     bool subjectOverReference, double p50Bound, double p90Bound);

// The keystrokes that typed the next character of the suggestion shown: how many, the decodes
// they caused and their latency to the display at p99.
struct TypeThrough {
    int keystrokes = 0;
    int decodes = 0;
    int notShown = 0;  // of the keystrokes, those whose display was never handed on
    double p99Ms = 0;
};
// Met when there was such a keystroke, none decoded, every one was shown, p99 within the bound.
std::string typeThroughGoalLine(const std::string& goal, const TypeThrough& through, double maxP99Ms);

}  // namespace quillet::bench
