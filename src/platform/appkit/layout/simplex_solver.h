// SimplexSolver: an incremental simplex over linear equalities and inequalities with
// priorities, in the manner of Cassowary. Required constraints (priority 1000) hold exactly or
// are refused; every other priority is a level of its own that outranks all lower ones
// together (the objective is compared level by level, highest first), so one constraint at 750
// beats any number at 749. Edit variables are weak equalities whose wanted value changes
// without rebuilding the tableau. One solver serves one window and one axis.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::layout {

// An unknown of one solver: an index it handed out.
struct Variable {
    std::uint32_t id = 0;
    friend bool operator==(Variable a, Variable b) { return a.id == b.id; }
};

struct Term {
    Variable variable;
    double coefficient = 1;
};

// Σ coefficient × variable + constant.
struct LinearExpression {
    std::vector<Term> terms;
    double constant = 0;
};

enum class Relation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

inline constexpr double kRequiredPriority = 1000;

class SimplexSolver {
public:
    // A constraint added to the solver; used to remove it again.
    using ConstraintId = std::uint64_t;

    SimplexSolver();
    ~SimplexSolver();
    SimplexSolver(const SimplexSolver&) = delete;
    SimplexSolver& operator=(const SimplexSolver&) = delete;

    Variable newVariable();

    // `expression relation 0` at a priority in (0, 1000]; below 1000 it may give way. None
    // when a required constraint cannot hold with the required ones already in; the solver is
    // then as before.
    std::optional<ConstraintId> addConstraint(const LinearExpression& expression, Relation relation, double priority);
    // Harmless for an identifier that is not in.
    void removeConstraint(ConstraintId id);
    bool hasConstraint(ConstraintId id) const;

    // A weak equality `variable == value` at the priority (below 1000), its value changed by
    // suggestValue. Adding one twice keeps the first.
    void addEditVariable(Variable variable, double priority);
    void removeEditVariable(Variable variable);
    bool hasEditVariable(Variable variable) const;
    void suggestValue(Variable variable, double value);

    // The value in the current solution (0 for an unknown no constraint holds).
    double value(Variable variable) const;

    std::size_t constraintCount() const;

private:
    struct Tableau;
    std::unique_ptr<Tableau> t_;
};

}  // namespace quillet::layout
