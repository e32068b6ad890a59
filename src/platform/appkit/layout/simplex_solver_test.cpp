/*
 * Puts small constraint systems into a solver and compares the values it reports with results that
 * can be worked out by hand. Every change is followed directly by reads of the values, with no
 * separate solve step in between. The cases go from required systems through priorities, refusal,
 * redundancy and removal to edit variables. The last test has no fixed answers: it builds random
 * systems around a known solution and checks that the relations still hold.
 */
#include "platform/appkit/layout/simplex_solver.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quillet::layout {
namespace {

// The solver takes `expression relation 0`, so a bound enters with its sign turned: x >= 30 is the
// term x with constant -30.
LinearExpression expr(std::vector<Term> terms, double constant = 0) {
    return LinearExpression{std::move(terms), constant};
}

TEST(SimplexSolverTest, RequiredEqualitiesAndInequalitiesHold) {
    SimplexSolver s;
    const Variable left = s.newVariable(), width = s.newVariable(), right = s.newVariable();
    ASSERT_TRUE(s.addConstraint(expr({{left, 1}}, -20), Relation::equal, kRequiredPriority));
    // right == left + width, width >= 30, right <= 100, and a weak wish for width 500.
    ASSERT_TRUE(s.addConstraint(expr({{right, 1}, {left, -1}, {width, -1}}), Relation::equal, kRequiredPriority));
    ASSERT_TRUE(s.addConstraint(expr({{width, 1}}, -30), Relation::greaterThanOrEqual, kRequiredPriority));
    ASSERT_TRUE(s.addConstraint(expr({{right, 1}}, -100), Relation::lessThanOrEqual, kRequiredPriority));
    ASSERT_TRUE(s.addConstraint(expr({{width, 1}}, -500), Relation::equal, 250));
    // With left at 20 and right at most 100, width can reach 80 and no more. The wish for 500 is
    // met as nearly as that allows, which also pushes right onto its bound.
    EXPECT_DOUBLE_EQ(s.value(left), 20);
    EXPECT_DOUBLE_EQ(s.value(width), 80);
    EXPECT_DOUBLE_EQ(s.value(right), 100);
}

// Each level outranks everything below it together, whatever the numbers on each side.
TEST(SimplexSolverTest, AHigherPriorityOutranksAnyNumberOfLowerOnes) {
    struct Case {
        double high;
        double low;
        int lowCount;
    };
    // Adding up priorities as weights would fail here: twenty wishes at 250 weigh 5000 against a
    // single 251. Compared level by level, the single wish decides.
    for (const Case c :
         {Case{750, 749, 1}, Case{750, 749, 8}, Case{1000 - 1, 900, 5}, Case{251, 250, 20}, Case{51, 50, 3}}) {
        SimplexSolver s;
        const Variable x = s.newVariable();
        for (int i = 0; i < c.lowCount; ++i) {
            ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -40), Relation::lessThanOrEqual, c.low));
        }
        // Contradicts each of the lower wishes, which ask for x <= 40. Once x >= 100 is met, the
        // smallest error left for them is at exactly 100, so the expected value is unique.
        ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -100), Relation::greaterThanOrEqual, c.high));
        EXPECT_DOUBLE_EQ(s.value(x), 100) << c.high << " against " << c.lowCount << " at " << c.low;
    }
}

TEST(SimplexSolverTest, EqualPrioritiesMeetWhereTheErrorsSumLeast) {
    SimplexSolver s;
    const Variable x = s.newVariable();
    // Two wishes against one at the same level: the pair wins.
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -10), Relation::equal, 500));
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -10), Relation::equal, 500));
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -70), Relation::equal, 500));
    // The errors add up as distances, not squares: x = 10 costs 0 + 0 + 60 = 60, x = 40 costs 30 +
    // 30 + 30 = 90, and x = 70 costs 120. Least squares would have settled at 30 instead.
    EXPECT_DOUBLE_EQ(s.value(x), 10);
}

TEST(SimplexSolverTest, AConflictingRequiredConstraintIsRefusedAndLeavesTheSolutionAlone) {
    struct Case {
        const char* name;
        Relation relation;
        double constant;  // x relation -constant
    };
    // The accepted constraints keep x in 10..50 and y at x + 3, so y lies in 13..53. The refused
    // ones ask for y == 63, y <= 8 and y >= 63, which mean x == 60, x <= 5 and x >= 60, each
    // outside the range.
    for (const Case c : {Case{"equality", Relation::equal, -60}, Case{"upper bound", Relation::lessThanOrEqual, -5},
                         Case{"lower bound", Relation::greaterThanOrEqual, -60}}) {
        SimplexSolver s;
        const Variable x = s.newVariable(), y = s.newVariable();
        ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -10), Relation::greaterThanOrEqual, kRequiredPriority));
        ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -50), Relation::lessThanOrEqual, kRequiredPriority));
        ASSERT_TRUE(s.addConstraint(expr({{y, 1}, {x, -1}}, -3), Relation::equal, kRequiredPriority));
        ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -30), Relation::equal, 250));
        // The refused one names x through y, so it cannot be solved for x directly.
        EXPECT_FALSE(s.addConstraint(expr({{y, 1}}, c.constant - 3), c.relation, kRequiredPriority)) << c.name;
        // A refused constraint must leave no trace: the three required ones and the wish for 30
        // are still counted, and that wish still places x at 30 and y at 33.
        EXPECT_EQ(s.constraintCount(), 4u);
        EXPECT_DOUBLE_EQ(s.value(x), 30) << c.name;
        EXPECT_DOUBLE_EQ(s.value(y), 33) << c.name;
        // The solver goes on working.
        ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -40), Relation::equal, 750));
        // The new wish for 40 at 750 outranks the one for 30 at 250, and y follows through its
        // equality: 40 + 3.
        EXPECT_DOUBLE_EQ(s.value(y), 43) << c.name;
    }
}

TEST(SimplexSolverTest, ARedundantRequiredConstraintIsTaken) {
    SimplexSolver s;
    const Variable x = s.newVariable();
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -10), Relation::equal, kRequiredPriority));
    // 2x - 20 == 0 says the same as x == 10, and x >= 5 below follows from it. Neither narrows the
    // solution, and neither may be mistaken for a conflict.
    EXPECT_TRUE(s.addConstraint(expr({{x, 2}}, -20), Relation::equal, kRequiredPriority));
    EXPECT_TRUE(s.addConstraint(expr({{x, 1}}, -5), Relation::greaterThanOrEqual, kRequiredPriority));
    EXPECT_DOUBLE_EQ(s.value(x), 10);
}

// The second equality is taken as redundant; once the first goes, it alone must hold x.
TEST(SimplexSolverTest, ARedundantEqualityHoldsOnceTheOneItRepeatedIsRemoved) {
    SimplexSolver s;
    const Variable x = s.newVariable(), y = s.newVariable();
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -10), Relation::equal, 500));
    const auto first = s.addConstraint(expr({{x, 1}, {y, 1}}, -30), Relation::equal, kRequiredPriority);
    ASSERT_TRUE(s.addConstraint(expr({{y, 1}}, -20), Relation::equal, kRequiredPriority));
    // Twice the first equality: x + y == 30 becomes 2x + 2y == 60, adding nothing while the first
    // is still in.
    ASSERT_TRUE(s.addConstraint(expr({{x, 2}, {y, 2}}, -60), Relation::equal, kRequiredPriority));
    // A pull away from the answer, at the lowest level used here. With y at 20 and the doubled
    // equality in force, x has to stay at 10 in spite of it.
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -50), Relation::equal, 10));
    // Checked before the dereference below, since an empty optional holds no identifier to remove.
    ASSERT_TRUE(first);
    s.removeConstraint(*first);
    EXPECT_DOUBLE_EQ(s.value(y), 20);
    EXPECT_DOUBLE_EQ(s.value(x), 10);
}

TEST(SimplexSolverTest, RemovingAConstraintLetsTheWeakerOnesDecide) {
    SimplexSolver s;
    const Variable x = s.newVariable();
    const auto hard = s.addConstraint(expr({{x, 1}}, -10), Relation::equal, kRequiredPriority);
    const auto bound = s.addConstraint(expr({{x, 1}}, -15), Relation::lessThanOrEqual, 750);
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -20), Relation::equal, 250));
    ASSERT_TRUE(hard && bound);
    // The three constraints are peeled off from the strongest down. The required equality gives
    // 10; without it the bound x <= 15 at 750 stops the wish for 20 at 15; without the bound the
    // wish is met in full.
    EXPECT_DOUBLE_EQ(s.value(x), 10);
    s.removeConstraint(*hard);
    EXPECT_DOUBLE_EQ(s.value(x), 15);
    s.removeConstraint(*bound);
    EXPECT_DOUBLE_EQ(s.value(x), 20);
    s.removeConstraint(*bound);  // gone already
    EXPECT_FALSE(s.hasConstraint(*bound));
    // Only the wish at 250 is left, so the repeated removal took nothing else with it.
    EXPECT_EQ(s.constraintCount(), 1u);
}

TEST(SimplexSolverTest, EditVariablesFollowSuggestionsWithinTheRequiredBounds) {
    SimplexSolver s;
    const Variable x = s.newVariable(), y = s.newVariable();
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -100), Relation::lessThanOrEqual, kRequiredPriority));
    ASSERT_TRUE(s.addConstraint(expr({{y, 1}, {x, -2}}), Relation::equal, kRequiredPriority));
    // Priority 1 is enough for the edit to be followed exactly wherever the required bound leaves
    // room, as nothing else pulls on x yet.
    s.addEditVariable(x, 1);
    ASSERT_TRUE(s.hasEditVariable(x));
    // 150 is cut to the bound of 100, and -7 right after it shows that x comes off the bound again
    // and that unknowns may be negative. Ending on 40, the first value, shows that the result
    // depends on the latest suggestion and not on the path to it.
    for (const auto& [wanted, expected] :
         std::vector<std::pair<double, double>>{{40, 40}, {150, 100}, {-7, -7}, {100, 100}, {99.5, 99.5}, {40, 40}}) {
        s.suggestValue(x, wanted);
        EXPECT_DOUBLE_EQ(s.value(x), expected) << wanted;
        EXPECT_DOUBLE_EQ(s.value(y), 2 * expected) << wanted;
    }
    // A stronger wish outranks the edit; removing the edit leaves it alone.
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -60), Relation::equal, 500));
    // The last suggestion, 40 at priority 1, is still in and loses to 60 at 500.
    EXPECT_DOUBLE_EQ(s.value(x), 60);
    s.removeEditVariable(x);
    EXPECT_FALSE(s.hasEditVariable(x));
    EXPECT_DOUBLE_EQ(s.value(x), 60);
}

TEST(SimplexSolverTest, AnUnconstrainedSystemKeepsWhatTheWeakStaysSay) {
    SimplexSolver s;
    const Variable left = s.newVariable(), right = s.newVariable();
    // Only the distance is fixed: where the pair sits is the stays' choice.
    ASSERT_TRUE(s.addConstraint(expr({{right, 1}, {left, -1}}, -50), Relation::equal, kRequiredPriority));
    // A priority may be a fraction, as long as it is above 0. The edit settles left at 12, and the
    // required distance puts right at 62.
    s.addEditVariable(left, 0.5);
    s.suggestValue(left, 12);
    EXPECT_DOUBLE_EQ(s.value(left), 12);
    EXPECT_DOUBLE_EQ(s.value(right), 62);
}

// Random systems built around a known point are feasible; after adding them in any order and
// removing some, every required one still holds. Duplicated and dependent equalities are
// common among them.
TEST(SimplexSolverTest, RandomFeasibleSystemsStaySatisfiedThroughAddsAndRemoves) {
    // A fixed seed makes the sequence repeat from run to run, so the round and constraint numbers
    // in a failure message find the same system again.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        SimplexSolver s;
        const int n = 6;
        std::vector<Variable> vars;
        std::vector<double> point;
        for (int i = 0; i < n; ++i) {
            vars.push_back(s.newVariable());
            point.push_back(std::uniform_int_distribution<int>(-50, 50)(random));
        }
        // Keeps the expression and relation beside the identifier, so that the test can evaluate
        // the left side itself instead of asking the solver whether it holds.
        struct Added {
            LinearExpression e;
            Relation r;
            SimplexSolver::ConstraintId id;
        };
        std::vector<Added> added;
        for (int k = 0; k < 14; ++k) {
            LinearExpression e;
            double at = 0;
            for (int t = 0; t < 2; ++t) {
                // Both terms may pick the same unknown, and a coefficient may be 0, so some
                // expressions repeat a variable or hold no unknown at all.
                const int i = std::uniform_int_distribution<int>(0, n - 1)(random);
                const double c = std::uniform_int_distribution<int>(-3, 3)(random);
                e.terms.push_back(Term{vars[i], c});
                at += c * point[i];
            }
            const int kind = std::uniform_int_distribution<int>(0, 2)(random);
            const Relation r = kind == 0   ? Relation::equal
                               : kind == 1 ? Relation::lessThanOrEqual
                                           : Relation::greaterThanOrEqual;
            // Holds at the point: equal there, or with room on the right side.
            const double room = kind == 0 ? 0 : std::uniform_int_distribution<int>(0, 9)(random);
            // With at = 7 and room = 4, an upper bound gets the constant -11 and is worth -4 at
            // the point, while a lower bound gets -3 and is worth 4. Both hold there.
            e.constant = -at + (r == Relation::lessThanOrEqual ? -room : room);
            // The point satisfies every required constraint added so far, so a refusal here would
            // be wrong whatever the order.
            const auto id = s.addConstraint(e, r, kRequiredPriority);
            ASSERT_TRUE(id) << "round " << round << " constraint " << k;
            added.push_back({e, r, *id});
            // Weak pulls elsewhere, so the solution leaves the point.
            if (k % 4 == 0) s.addConstraint(expr({{vars[k % n], 1}}, -1000), Relation::equal, 10);
        }
        // Takes out indices 0, 3, 6, 9 and 12 of the 14. The weak pulls toward 1000 stay in, so
        // the values may move, but only as far as the remaining required constraints let them.
        for (std::size_t k = 0; k < added.size(); k += 3) s.removeConstraint(added[k].id);
        for (std::size_t k = 0; k < added.size(); ++k) {
            if (k % 3 == 0) continue;
            double v = added[k].e.constant;
            for (const Term& t : added[k].e.terms) v += t.coefficient * s.value(t.variable);
            if (added[k].r == Relation::equal) {
                // Repeated elimination in floating point leaves small rounding errors, hence a
                // tolerance rather than an exact comparison.
                EXPECT_NEAR(v, 0, 1e-6) << "round " << round << " constraint " << k;
            } else if (added[k].r == Relation::lessThanOrEqual) {
                EXPECT_LE(v, 1e-6) << "round " << round << " constraint " << k;
            } else {
                EXPECT_GE(v, -1e-6) << "round " << round << " constraint " << k;
            }
        }
    }
}

}  // namespace
}  // namespace quillet::layout
