#include "platform/appkit/layout/simplex_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quillet::layout {

namespace {

constexpr double kEpsilon = 1e-8;

bool nearZero(double v) { return std::fabs(v) < kEpsilon; }

// The tableau's own unknowns: the caller's variables (unrestricted), slack and error
// variables (never negative) and dummies (always zero: markers of required equalities).
enum class Kind : std::uint8_t { external, slack, error, dummy };

// A row of the tableau: `basic = constant + Σ cell`, or before it is solved `0 = …`.
struct Row {
    double constant = 0;
    std::map<std::uint32_t, double> cells;

    double coefficient(std::uint32_t s) const {
        const auto it = cells.find(s);
        return it == cells.end() ? 0 : it->second;
    }
    void insert(std::uint32_t s, double c) {
        const auto [it, added] = cells.emplace(s, c);
        if (!added) it->second += c;
        if (nearZero(it->second)) cells.erase(it);
    }
    void insert(const Row& other, double c) {
        constant += other.constant * c;
        for (const auto& [s, v] : other.cells) insert(s, v * c);
    }
    void scale(double k) {
        constant *= k;
        for (auto& cell : cells) cell.second *= k;
    }
    // From `0 = constant + a·s + rest` to `s = (constant + rest) / −a`.
    void solveFor(std::uint32_t s) {
        const double k = -1.0 / cells.at(s);
        cells.erase(s);
        scale(k);
    }
    // From `lhs = …` holding rhs to `rhs = …` holding lhs.
    void solveFor(std::uint32_t lhs, std::uint32_t rhs) {
        insert(lhs, -1.0);
        solveFor(rhs);
    }
    void substitute(std::uint32_t s, const Row& row) {
        const auto it = cells.find(s);
        if (it == cells.end()) return;
        const double c = it->second;
        cells.erase(it);
        insert(row, c);
    }
};

// A coefficient of the objective: one value per priority level, the highest level first.
// Levels never trade against each other: a comparison is decided at the highest level where
// the two differ.
struct Strength {
    std::vector<std::pair<double, double>> levels;  // (priority, value), priority descending

    static Strength of(double priority, double value) { return Strength{{{priority, value}}}; }

    void add(const Strength& other, double k) {
        for (const auto& [level, v] : other.levels) {
            const auto at = std::lower_bound(levels.begin(), levels.end(), level,
                                             [](const std::pair<double, double>& e, double l) { return e.first > l; });
            if (at != levels.end() && at->first == level) {
                at->second += v * k;
                if (nearZero(at->second)) levels.erase(at);
            } else if (!nearZero(v * k)) {
                levels.insert(at, {level, v * k});
            }
        }
    }
    bool isZero() const { return levels.empty(); }
    bool isNegative() const { return !levels.empty() && levels.front().second < 0; }
    Strength scaled(double k) const {
        Strength s = *this;
        for (auto& level : s.levels) level.second *= k;
        return s;
    }
    // a < b, level by level from the highest.
    static bool less(const Strength& a, const Strength& b) {
        Strength d = a;
        d.add(b, -1);
        return d.isNegative();
    }
};

// The objective to minimise: Σ strength × symbol, over symbols that are not basic.
struct Objective {
    Strength constant;
    std::map<std::uint32_t, Strength> cells;

    Strength coefficient(std::uint32_t s) const {
        const auto it = cells.find(s);
        return it == cells.end() ? Strength{} : it->second;
    }
    void insert(std::uint32_t s, const Strength& w) {
        auto& cell = cells[s];
        cell.add(w, 1);
        if (cell.isZero()) cells.erase(s);
    }
    void insert(const Row& row, const Strength& w) {
        constant.add(w, row.constant);
        for (const auto& [s, v] : row.cells) {
            auto& cell = cells[s];
            cell.add(w, v);
            if (cell.isZero()) cells.erase(s);
        }
    }
    void substitute(std::uint32_t s, const Row& row) {
        const auto it = cells.find(s);
        if (it == cells.end()) return;
        const Strength c = it->second;
        cells.erase(it);
        insert(row, c);
    }
};

struct Tag {
    std::uint32_t marker = 0;
    std::uint32_t other = 0;
};

}  // namespace

struct SimplexSolver::Tableau {
    struct ConstraintInfo {
        Tag tag;
        double priority;
    };
    struct Edit {
        ConstraintId constraint;
        std::uint32_t marker;
        double constant = 0;
    };

    std::vector<Kind> kinds{Kind::external};  // symbol 0 is "none"
    std::map<std::uint32_t, Row> rows;
    Objective objective;
    Objective* artificial = nullptr;
    std::map<ConstraintId, ConstraintInfo> constraints;
    std::map<std::uint32_t, Edit> edits;
    std::vector<std::uint32_t> infeasible;
    ConstraintId nextConstraint = 1;

    std::uint32_t newSymbol(Kind kind) {
        kinds.push_back(kind);
        return static_cast<std::uint32_t>(kinds.size() - 1);
    }
    bool restricted(std::uint32_t s) const { return kinds[s] != Kind::external; }
    bool pivotable(std::uint32_t s) const { return kinds[s] == Kind::slack || kinds[s] == Kind::error; }

    void substitute(std::uint32_t s, const Row& row) {
        for (auto& [basic, r] : rows) {
            r.substitute(s, row);
            if (restricted(basic) && r.constant < -kEpsilon) infeasible.push_back(basic);
        }
        objective.substitute(s, row);
        if (artificial) artificial->substitute(s, row);
    }

    void pivot(std::uint32_t leaving, std::uint32_t entering) {
        Row row = std::move(rows.at(leaving));
        rows.erase(leaving);
        row.solveFor(leaving, entering);
        substitute(entering, row);
        rows.emplace(entering, std::move(row));
    }

    // Primal simplex: lowers the objective while every restricted row stays feasible. The
    // lowest-numbered candidates are taken (Bland's rule), so degenerate steps cannot cycle.
    void optimize(const Objective& goal) {
        for (;;) {
            std::uint32_t entering = 0;
            for (const auto& [s, w] : goal.cells) {
                if (kinds[s] != Kind::dummy && w.isNegative()) {
                    entering = s;
                    break;
                }
            }
            if (entering == 0) return;
            std::uint32_t leaving = 0;
            double best = std::numeric_limits<double>::infinity();
            for (const auto& [basic, row] : rows) {
                if (!restricted(basic)) continue;
                const double c = row.coefficient(entering);
                if (c < -kEpsilon) {
                    const double ratio = -row.constant / c;
                    if (ratio < best) {
                        best = ratio;
                        leaving = basic;
                    }
                }
            }
            // The objective only weighs errors, which are never negative: it is bounded.
            if (leaving == 0) return;
            pivot(leaving, entering);
        }
    }

    // Dual simplex: after an edit's value changed, brings the rows that went negative back
    // while the objective stays optimal.
    void dualOptimize() {
        while (!infeasible.empty()) {
            const std::uint32_t leaving = infeasible.back();
            infeasible.pop_back();
            const auto it = rows.find(leaving);
            if (it == rows.end() || it->second.constant >= -kEpsilon) continue;
            std::uint32_t entering = 0;
            Strength best;
            for (const auto& [s, c] : it->second.cells) {
                if (c <= kEpsilon || kinds[s] == Kind::dummy) continue;
                const Strength ratio = objective.coefficient(s).scaled(1.0 / c);
                if (entering == 0 || Strength::less(ratio, best)) {
                    entering = s;
                    best = ratio;
                }
            }
            if (entering == 0) continue;
            pivot(leaving, entering);
        }
    }

    std::uint32_t chooseSubject(const Row& row, const Tag& tag) const {
        for (const auto& [s, c] : row.cells) {
            if (kinds[s] == Kind::external) return s;
        }
        for (const std::uint32_t s : {tag.marker, tag.other}) {
            if (s != 0 && pivotable(s) && row.coefficient(s) < 0) return s;
        }
        return 0;
    }

    bool allDummies(const Row& row) const {
        return std::all_of(row.cells.begin(), row.cells.end(),
                           [&](const auto& cell) { return kinds[cell.first] == Kind::dummy; });
    }

    // Phase one for a row without an obvious subject: an artificial variable takes the row,
    // and minimising it to zero finds a feasible basis with the row in, if there is one.
    bool addWithArtificialVariable(const Row& row) {
        const std::uint32_t art = newSymbol(Kind::slack);
        rows.emplace(art, row);
        Objective goal;
        const Strength one = Strength::of(1, 1);
        goal.insert(row, one);
        artificial = &goal;
        optimize(goal);
        artificial = nullptr;
        const bool success = nearZero(goal.constant.levels.empty() ? 0 : goal.constant.levels.front().second);
        const auto it = rows.find(art);
        if (it != rows.end()) {
            Row r = std::move(it->second);
            rows.erase(it);
            if (r.cells.empty()) return success;
            std::uint32_t entering = 0;
            for (const auto& [s, c] : r.cells) {
                if (pivotable(s)) {
                    entering = s;
                    break;
                }
            }
            if (entering == 0) return false;
            r.solveFor(art, entering);
            substitute(entering, r);
            rows.emplace(entering, std::move(r));
        }
        for (auto& [basic, r] : rows) r.cells.erase(art);
        objective.cells.erase(art);
        return success;
    }

    // The row to pivot a constraint's marker into when the marker is not basic: the most
    // restrictive restricted row, else an unrestricted one. A dummy's row (a redundant
    // required equality, all dummies and zero) comes first: pivoting there moves no value,
    // where any other choice would give that dummy a value other than zero.
    std::uint32_t markerLeavingRow(std::uint32_t marker) const {
        std::uint32_t first = 0, second = 0, third = 0;
        double r1 = std::numeric_limits<double>::infinity(), r2 = r1;
        for (const auto& [basic, row] : rows) {
            const double c = row.coefficient(marker);
            if (c == 0) continue;
            if (kinds[basic] == Kind::dummy) return basic;
            if (!restricted(basic)) {
                if (third == 0) third = basic;
            } else if (c < 0) {
                const double r = -row.constant / c;
                if (r < r1) r1 = r, first = basic;
            } else {
                const double r = row.constant / c;
                if (r < r2) r2 = r, second = basic;
            }
        }
        return first ? first : second ? second : third;
    }
};

SimplexSolver::SimplexSolver() : t_(std::make_unique<Tableau>()) {}
SimplexSolver::~SimplexSolver() = default;

Variable SimplexSolver::newVariable() { return Variable{t_->newSymbol(Kind::external)}; }

std::optional<SimplexSolver::ConstraintId> SimplexSolver::addConstraint(const LinearExpression& expression,
                                                                        Relation relation, double priority) {
    Tableau& t = *t_;
    const bool required = priority >= kRequiredPriority;
    const Strength weight = Strength::of(priority, 1);
    Row row;
    row.constant = expression.constant;
    for (const Term& term : expression.terms) {
        if (nearZero(term.coefficient) || term.variable.id == 0 || term.variable.id >= t.kinds.size()) continue;
        const auto basic = t.rows.find(term.variable.id);
        if (basic != t.rows.end()) {
            row.insert(basic->second, term.coefficient);
        } else {
            row.insert(term.variable.id, term.coefficient);
        }
    }
    Tag tag;
    if (relation != Relation::equal) {
        // As `expression ≥ 0`: expression − slack = 0, the slack never negative.
        if (relation == Relation::lessThanOrEqual) row.scale(-1);
        tag.marker = t.newSymbol(Kind::slack);
        row.insert(tag.marker, -1);
        if (!required) {
            tag.other = t.newSymbol(Kind::error);
            row.insert(tag.other, 1);
            t.objective.insert(tag.other, weight);
        }
    } else if (required) {
        tag.marker = t.newSymbol(Kind::dummy);
        row.insert(tag.marker, 1);
    } else {
        tag.marker = t.newSymbol(Kind::error);
        tag.other = t.newSymbol(Kind::error);
        row.insert(tag.marker, -1);
        row.insert(tag.other, 1);
        t.objective.insert(tag.marker, weight);
        t.objective.insert(tag.other, weight);
    }
    if (row.constant < 0) row.scale(-1);

    std::uint32_t subject = t.chooseSubject(row, tag);
    if (subject == 0 && t.allDummies(row)) {
        // Only a required constraint gets here (others carry errors): it holds already or never.
        if (!nearZero(row.constant)) return std::nullopt;
        subject = tag.marker;
    }
    if (subject == 0) {
        // A refused constraint leaves the solver as it was.
        auto rows = t.rows;
        auto objective = t.objective;
        if (!t.addWithArtificialVariable(row)) {
            t.rows = std::move(rows);
            t.objective = std::move(objective);
            t.infeasible.clear();
            return std::nullopt;
        }
    } else {
        row.solveFor(subject);
        t.substitute(subject, row);
        t.rows.emplace(subject, std::move(row));
    }
    const ConstraintId id = t.nextConstraint++;
    t.constraints.emplace(id, Tableau::ConstraintInfo{tag, priority});
    t.optimize(t.objective);
    return id;
}

void SimplexSolver::removeConstraint(ConstraintId id) {
    Tableau& t = *t_;
    const auto found = t.constraints.find(id);
    if (found == t.constraints.end()) return;
    const Tag tag = found->second.tag;
    const Strength weight = Strength::of(found->second.priority, 1);
    t.constraints.erase(found);
    // Its errors no longer count.
    for (const std::uint32_t s : {tag.marker, tag.other}) {
        if (s == 0 || t.kinds[s] != Kind::error) continue;
        const auto basic = t.rows.find(s);
        if (basic != t.rows.end()) {
            t.objective.insert(basic->second, weight.scaled(-1));
        } else {
            t.objective.insert(s, weight.scaled(-1));
        }
    }
    // With its marker basic, dropping that row drops the constraint.
    if (t.rows.erase(tag.marker) == 0) {
        const std::uint32_t leaving = t.markerLeavingRow(tag.marker);
        if (leaving != 0) {
            Row row = std::move(t.rows.at(leaving));
            t.rows.erase(leaving);
            row.solveFor(leaving, tag.marker);
            t.substitute(tag.marker, row);
        }
    }
    t.optimize(t.objective);
}

bool SimplexSolver::hasConstraint(ConstraintId id) const { return t_->constraints.count(id) != 0; }

void SimplexSolver::addEditVariable(Variable variable, double priority) {
    Tableau& t = *t_;
    if (t.edits.count(variable.id) || variable.id == 0 || variable.id >= t.kinds.size()) return;
    priority = std::clamp(priority, 1e-3, kRequiredPriority - 1e-3);
    const auto id = addConstraint(LinearExpression{{Term{variable, 1}}, 0}, Relation::equal, priority);
    if (!id) return;
    t.edits.emplace(variable.id, Tableau::Edit{*id, t.constraints.at(*id).tag.marker, 0});
}

void SimplexSolver::removeEditVariable(Variable variable) {
    const auto it = t_->edits.find(variable.id);
    if (it == t_->edits.end()) return;
    const ConstraintId id = it->second.constraint;
    t_->edits.erase(it);
    removeConstraint(id);
}

bool SimplexSolver::hasEditVariable(Variable variable) const { return t_->edits.count(variable.id) != 0; }

void SimplexSolver::suggestValue(Variable variable, double value) {
    Tableau& t = *t_;
    const auto it = t.edits.find(variable.id);
    if (it == t.edits.end() || !std::isfinite(value)) return;
    const double delta = value - it->second.constant;
    it->second.constant = value;
    // The edit reads `v − c − e⁺ + e⁻ = 0`; raising c by δ is the same system with e⁺ read
    // as e⁺ + δ, so every row's constant moves by δ times its e⁺ coefficient.
    const std::uint32_t marker = it->second.marker;
    const auto basic = t.rows.find(marker);
    if (basic != t.rows.end()) {
        basic->second.constant -= delta;
        if (basic->second.constant < -kEpsilon) t.infeasible.push_back(marker);
    } else {
        for (auto& [s, row] : t.rows) {
            const double c = row.coefficient(marker);
            if (c == 0) continue;
            row.constant += c * delta;
            if (t.restricted(s) && row.constant < -kEpsilon) t.infeasible.push_back(s);
        }
    }
    t.dualOptimize();
}

double SimplexSolver::value(Variable variable) const {
    const auto it = t_->rows.find(variable.id);
    return it == t_->rows.end() ? 0 : it->second.constant;
}

std::size_t SimplexSolver::constraintCount() const { return t_->constraints.size(); }

}  // namespace quillet::layout
