// The figures of the keystroke benchmark's rows and the comparison printed after them: each
// figure of our engine as a ratio to plain llama.cpp and to llama-server, and one line per goal.
#pragma once

#include <map>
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

struct KeystrokeGoals {
    double maxRatioToPlain = 1.2;     // engine ÷ plain llama.cpp, p50 and p90
    double minSpeedupOverServer = 3;  // llama-server ÷ engine, p50 and p90
};

// The ratio table of every engine row to the plain and the server row, then the two goal lines,
// judged on the first engine row (the product's widths).
std::string keystrokeComparison(const std::vector<RowFigures>& engineRows, const RowFigures& plain,
                                const RowFigures& server, const KeystrokeGoals& goals = {});

}  // namespace quillet::bench
