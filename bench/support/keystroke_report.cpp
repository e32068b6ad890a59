/*
 * Turns measured keystroke figures into report text that is returned as strings.
 * keystrokeComparison writes two ratio lines per engine row that ran, then has goalLine judge the
 * first row against the plain and the server row. typeThroughGoalLine gives a separate verdict on
 * decodes and display latency. percentile is the one definition of a quantile here, and
 * BatchCostModel builds on it and on LinearFit. A row's zeros mean nothing when it did not run, so
 * ran() is tested before its figures are used.
 */
#include "support/keystroke_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace quillet::bench {

namespace {

// The pattern must take exactly one double; snprintf cuts the result at 63 characters.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// "a ÷ b" as "1.23 x", or "n/a" where b gives no ratio.
std::string ratio(double a, double b) { return b > 0 && a >= 0 ? format("%.2f x", a / b) : "n/a"; }

// Aligns to the right by byte count; text already as wide as the column is kept whole.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

void appendRatios(std::string& out, const std::string& label, const RowFigures& engine, const RowFigures& reference,
                  std::size_t labelWidth) {
    // size() counts bytes and ÷ takes two in UTF-8, so a label can be longer than labelWidth. The
    // min keeps the unsigned difference from wrapping into a huge padding.
    out += "  " + label + std::string(labelWidth - std::min(labelWidth, label.size()), ' ');
    if (!reference.ran()) {
        out += "  left out: " + reference.unavailable + "\n";
        return;
    }
    out += padded(ratio(engine.p50Ms, reference.p50Ms), 10) + padded(ratio(engine.p90Ms, reference.p90Ms), 10) +
           padded(ratio(engine.cpuOutsideMs, reference.cpuOutsideMs), 13) +
           padded(ratio(engine.tokensPerKeystroke, reference.tokensPerKeystroke), 13) + "\n";
}

}  // namespace

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto n = static_cast<double>(values.size());
    // Ranks count from 1: ten values at q 0.9 give rank 9, index 8. The max and the min keep the
    // index inside the vector even for a q outside its range.
    const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(q * n)));
    return values[std::min(rank, values.size()) - 1];
}

LinearFit LinearFit::of(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = std::min(x.size(), y.size());
    if (n == 0) return {};
    const double meanX = std::accumulate(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), 0.0) / n;
    const double meanY = std::accumulate(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n), 0.0) / n;
    double sxx = 0;
    double sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxx += (x[i] - meanX) * (x[i] - meanX);
        sxy += (x[i] - meanX) * (y[i] - meanY);
    }
    // Equal x values leave no slope to compute and would divide by zero. For x {4, 4} and y {2, 6}
    // the means are 4 and 4, so the slope is 1 from the origin.
    if (sxx <= 0) return {0, meanX != 0 ? meanY / meanX : 0};
    const double slope = sxy / sxx;
    return {meanY - slope * meanX, slope};
}

double BatchCostModel::at(int tokens) const {
    if (const auto found = samples_.find(tokens); found != samples_.end() && found->second.size() >= 3) {
        return percentile(found->second, 0.5);
    }
    // Each size gives one point however many samples it has, so a size measured often does not
    // outweigh the others. With no samples the fit is all zeros and the cost 0.
    std::vector<double> sizes;
    std::vector<double> medians;
    for (const auto& [size, costs] : samples_) {
        sizes.push_back(size);
        medians.push_back(percentile(costs, 0.5));
    }
    return LinearFit::of(sizes, medians).at(tokens);
}

std::string goalLine(const std::string& goal, const RowFigures& subject, const RowFigures& reference,
                     bool subjectOverReference, double p50Bound, double p90Bound) {
    std::string out = "Goal: " + goal + ": ";
    if (!subject.ran()) return out + "not measured (" + subject.name + " did not run: " + subject.unavailable + ")\n";
    if (!reference.ran()) return out + "not measured (" + reference.unavailable + ")\n";
    // Orients the ratio as the goal states it. A zero denominator becomes NAN, which holds()
    // refuses, so a missing figure cannot meet a goal.
    const auto value = [&](double ours, double theirs) {
        const double a = subjectOverReference ? ours : theirs;
        const double b = subjectOverReference ? theirs : ours;
        return b > 0 ? a / b : NAN;
    };
    const double p50 = value(subject.p50Ms, reference.p50Ms);
    const double p90 = value(subject.p90Ms, reference.p90Ms);
    // Bounds are inclusive and compared before rounding: a ratio of 1.204 prints as 1.20 x yet
    // misses a bound of 1.2.
    const auto holds = [&](double v, double bound) {
        return !std::isnan(v) && (subjectOverReference ? v <= bound : v >= bound);
    };
    return out + (holds(p50, p50Bound) && holds(p90, p90Bound) ? "met" : "not met") + format(" (p50 %.2f x", p50) +
           format(", p90 %.2f x)\n", p90);
}

std::string typeThroughGoalLine(const std::string& goal, const TypeThrough& through, double maxP99Ms) {
    std::string out = "Goal: " + goal + ": ";
    // Without this case, zero decodes and a p99 of 0 would count as met.
    if (through.keystrokes == 0) return out + "not measured (no keystroke typed the suggestion shown)\n";
    const bool met = through.decodes == 0 && through.notShown == 0 && through.p99Ms <= maxP99Ms;
    out += std::string(met ? "met" : "not met") + " (" + std::to_string(through.keystrokes) + " keystrokes, " +
           std::to_string(through.decodes) + " decodes";
    if (through.notShown > 0) out += ", " + std::to_string(through.notShown) + " not shown";
    return out + format(", p99 %.2f ms)\n", through.p99Ms);
}

std::string keystrokeComparison(const std::vector<RowFigures>& engineRows, const RowFigures& plain,
                                const RowFigures& server, const KeystrokeGoals& goals, const std::string& title) {
    std::string out = "\n" + title + ", our engine as a ratio to plain llama.cpp (1) and to llama-server (2):\n";
    std::size_t labelWidth = 0;
    for (const RowFigures& row : engineRows) labelWidth = std::max(labelWidth, row.name.size() + 12);
    out += "  " + std::string(labelWidth, ' ') + padded("p50", 10) + padded("p90", 10) + padded("cpu outside", 13) +
           padded("tokens/key", 13) + "\n";
    for (const RowFigures& row : engineRows) {
        if (!row.ran()) {
            out += "  " + row.name + ": did not run: " + row.unavailable + "\n";
            continue;
        }
        appendRatios(out, row.name + " ÷ (1) plain", row, plain, labelWidth);
        appendRatios(out, row.name + " ÷ (2) server", row, server, labelWidth);
    }

    // With no engine row, the reason set here makes ran() false; default figures alone would pass
    // for a row that ran.
    RowFigures engine;
    if (engineRows.empty()) {
        engine.name = "our engine";
        engine.unavailable = "no row";
    } else {
        engine = engineRows.front();
    }
    if (!engine.ran()) engine.name = "our engine's row";
    out += "\n";
    if (goals.maxRatioToPlain) {
        out += goalLine("p50 and p90 at most " + format("%.1f", *goals.maxRatioToPlain) + " x plain llama.cpp's",
                        engine, plain, true, *goals.maxRatioToPlain, *goals.maxRatioToPlain);
    }
    if (goals.minSpeedupOverServer) {
        const double p50 = *goals.minSpeedupOverServer;
        const double p90 = goals.minSpeedupOverServerP90.value_or(p50);
        // Equal bounds are named once, as "3 x"; bounds of 3 and 2 read "3 x (p50) and 2 x (p90)".
        const std::string bound =
            p90 == p50 ? format("%.0f x", p50) : format("%.0f x (p50) and ", p50) + format("%.0f x (p90)", p90);
        out += goalLine("at least " + bound + " faster than llama-server (server ÷ ours)", engine, server, false, p50,
                        p90);
    }
    return out;
}

}  // namespace quillet::bench
