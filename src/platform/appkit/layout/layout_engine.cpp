#include "platform/appkit/layout/layout_engine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/appkit/layout/simplex_solver.h"
#include "platform/appkit/ns_view.h"
#include "platform/appkit/ns_view_controller.h"

namespace quillet::layout {

namespace {

using Attribute = NSLayoutConstraint::Attribute;

// Below every priority a constraint can have (1) and below the fitting wish (50).
constexpr double kStayPriority = 0.5;

// What one wanted constraint stands for, to find it again on the next pass.
enum class Source : int { rootPosition, rootSize, maskPosition, maskSize, intrinsicMin, intrinsicMax, constraint };
using Key = std::tuple<int, std::uint64_t>;

struct Wanted {
    Key key;
    LinearExpression expression;
    Relation relation;
    double priority;
};

bool sameExpression(const LinearExpression& a, const LinearExpression& b) {
    if (a.constant != b.constant || a.terms.size() != b.terms.size()) return false;
    for (std::size_t i = 0; i < a.terms.size(); ++i) {
        if (!(a.terms[i].variable == b.terms[i].variable) || a.terms[i].coefficient != b.terms[i].coefficient) {
            return false;
        }
    }
    return true;
}

// Solved values carry the noise of the arithmetic; frames get whole millionths.
CGFloat snap(double v) { return std::round(v * 1e6) / 1e6; }

// The share of a superview's change in length that an autoresizing mask gives the margin
// before the view and the view's length, as NSView's autoresizing shares it.
std::pair<double, double> maskShares(double before, double length, double after, bool minFlexible, bool sizeFlexible,
                                     bool maxFlexible) {
    const int flexible = int(minFlexible) + int(sizeFlexible) + int(maxFlexible);
    if (flexible == 0) return {0, 0};
    const double parts[3] = {minFlexible ? std::max(before, 0.0) : 0, sizeFlexible ? length : 0,
                             maxFlexible ? std::max(after, 0.0) : 0};
    const double total = parts[0] + parts[1] + parts[2];
    const auto share = [&](int i, bool on) { return !on ? 0.0 : total > 0 ? parts[i] / total : 1.0 / flexible; };
    return {share(0, minFlexible), share(1, sizeFlexible)};
}

}  // namespace

struct LayoutEngine::Axis {
    struct Entry {
        LinearExpression expression;
        Relation relation;
        double priority;
        std::optional<SimplexSolver::ConstraintId> id;
        bool seen = false;
    };
    struct Vars {
        Variable position;  // left, or top counted down from the root's top
        Variable size;
        bool stays = false;
    };

    SimplexSolver solver;
    std::unordered_map<std::uint64_t, Vars> vars;
    std::map<Key, Entry> entries;
    int unsatisfied = 0;

    Vars& varsOf(const NSView& view) {
        const auto it = vars.find(view.layoutIdentity());
        if (it != vars.end()) return it->second;
        return vars.emplace(view.layoutIdentity(), Vars{solver.newVariable(), solver.newVariable()}).first->second;
    }

    bool add(Entry& e) {
        e.id = solver.addConstraint(e.expression, e.relation, e.priority);
        return e.id.has_value();
    }

    // Brings the solver to the wanted list: keeps what is unchanged, replaces what changed,
    // removes what is no longer wanted and retries what was left out. Removals come first, so
    // that what they freed is there for the others.
    void apply(const std::vector<Wanted>& wanted) {
        for (auto& [key, e] : entries) e.seen = false;
        for (const Wanted& w : wanted) {
            const auto it = entries.find(w.key);
            if (it == entries.end()) continue;
            Entry& e = it->second;
            e.seen = true;
            if (sameExpression(e.expression, w.expression) && e.relation == w.relation && e.priority == w.priority) {
                continue;
            }
            if (e.id) solver.removeConstraint(*e.id);
            e = Entry{w.expression, w.relation, w.priority, std::nullopt, true};
        }
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->second.seen) {
                ++it;
                continue;
            }
            if (it->second.id) solver.removeConstraint(*it->second.id);
            it = entries.erase(it);
        }
        for (const Wanted& w : wanted) {
            auto it = entries.find(w.key);
            if (it == entries.end())
                it = entries.emplace(w.key, Entry{w.expression, w.relation, w.priority, std::nullopt, true}).first;
            if (!it->second.id) add(it->second);
        }
        unsatisfied = 0;
        for (const auto& [key, e] : entries) unsatisfied += e.id ? 0 : 1;
    }
};

// One pass over a tree: the views top down with their current place in root coordinates
// (x right, y down from the root's top).
//
// Below a view that frames its subviews itself (a hosting view places thousands by frame),
// the solver has nothing to decide: views that keep their frames as constraints, hold none and
// are named by none follow their superview. Such views are fixed: the solver never sees them,
// and while the view above them (their anchor) keeps its size they keep their frames, as the
// solver would have given them. An anchor whose size changes moves its fixed subviews as their
// mask constraints would, or, when a mask would share the change out, takes them back into
// the solver.
struct LayoutEngine::Pass {
    struct Node {
        NSView* view;
        int parent;  // index, −1 for the root
        CGRect current;
        CGRect frame;  // in the superview, as the pass found it
        CGRect solved;
        bool fixed = false;
    };
    std::vector<Node> nodes;
    std::unordered_map<const NSView*, int> index;
    // A view's layout() may remove views; the pass keeps every view it met alive.
    std::vector<std::shared_ptr<NSView>> keep;
    // Per node: nothing below it needs the solver, so its subviews are fixed.
    std::vector<char> anchors;

    Pass(NSView& root, bool fixing) {
        nodes.push_back({&root, -1, CGRect(0, 0, root.frame().width(), root.frame().height()), root.frame(), {}});
        index.emplace(&root, 0);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            NSView* parent = nodes[i].view;
            const CGRect p = nodes[i].current;
            for (const auto& child : parent->subviews()) {
                const CGRect f = child->frame();
                const CGFloat top = parent->isFlipped() ? f.minY() : p.height() - f.maxY();
                keep.push_back(child);
                nodes.push_back(
                    {child.get(), int(i), CGRect(p.minX() + f.minX(), p.minY() + top, f.width(), f.height()), f, {}});
                index.emplace(child.get(), int(nodes.size() - 1));
            }
        }
        anchors.assign(nodes.size(), 0);
        if (!fixing) return;
        // A view a constraint names takes part, and so does the chain of views above it.
        std::vector<char> named(nodes.size(), 0);
        for (const Node& n : nodes) {
            for (const auto& c : n.view->constraints()) {
                for (const auto& item : {c->firstItem(), c->secondItem()}) {
                    const auto it = item ? index.find(item.get()) : index.end();
                    if (it != index.end()) named[std::size_t(it->second)] = 1;
                }
            }
        }
        anchors.assign(nodes.size(), 1);
        for (std::size_t i = nodes.size() - 1; i >= 1; --i) {
            const NSView& v = *nodes[i].view;
            if (!anchors[i] || named[i] || !v.translatesAutoresizingMaskIntoConstraints() || !v.constraints().empty()) {
                anchors[std::size_t(nodes[i].parent)] = 0;
            }
        }
        markFixed();
    }

    void markFixed() {
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            const std::size_t p = std::size_t(nodes[i].parent);
            nodes[i].fixed = nodes[p].fixed || anchors[p];
        }
    }

    // After a solve: the anchors whose new size a subview's mask would share out go back to
    // the solver. True when one did, and the pass must be solved again.
    bool releaseResizedAnchors() {
        bool released = false;
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            const Node& n = nodes[i];
            const std::size_t p = std::size_t(n.parent);
            if (!n.fixed || nodes[p].fixed || !anchors[p]) continue;
            const Node& a = nodes[p];
            if (a.solved.width() == a.current.width() && a.solved.height() == a.current.height()) continue;
            if (a.view->autoresizesSubviews() && n.view->autoresizingMask() != NSView::notSizable) {
                anchors[p] = 0;
                released = true;
            }
        }
        if (released) markFixed();
        return released;
    }
};

LayoutEngine::LayoutEngine() : x_(std::make_unique<Axis>()), y_(std::make_unique<Axis>()) {}
LayoutEngine::~LayoutEngine() = default;

int LayoutEngine::unsatisfiedConstraintCount() const { return x_->unsatisfied + y_->unsatisfied; }

void LayoutEngine::solve(Pass& pass, bool fitting) {
    for (const bool horizontal : {true, false}) {
        Axis& axis = horizontal ? *x_ : *y_;
        const auto along = [&](const CGRect& r) { return horizontal ? r.minX() : r.minY(); };
        const auto length = [&](const CGRect& r) { return horizontal ? r.width() : r.height(); };
        const NSLayoutConstraint::Orientation orientation =
            horizontal ? NSLayoutConstraint::Orientation::horizontal : NSLayoutConstraint::Orientation::vertical;
        std::vector<Wanted> wanted;
        const auto want = [&](Source source, std::uint64_t id, LinearExpression e, Relation r, double p) {
            wanted.push_back(Wanted{Key{int(source), id}, std::move(e), r, p});
        };

        const Pass::Node& root = pass.nodes.front();
        const Axis::Vars rootVars = axis.varsOf(*root.view);
        const std::uint64_t rootId = root.view->layoutIdentity();
        want(Source::rootPosition, rootId, {{{rootVars.position, 1}}, 0}, Relation::equal, kRequiredPriority);
        if (fitting) {
            want(Source::rootSize, rootId, {{{rootVars.size, 1}}, 0}, Relation::equal,
                 NSLayoutConstraint::Priority::fittingSizeCompression);
        } else {
            want(Source::rootSize, rootId, {{{rootVars.size, 1}}, -length(root.current)}, Relation::equal,
                 kRequiredPriority);
        }

        // Autoresizing masks as required constraints.
        for (std::size_t i = 1; i < pass.nodes.size(); ++i) {
            const Pass::Node& n = pass.nodes[i];
            if (n.fixed || !n.view->translatesAutoresizingMaskIntoConstraints()) continue;
            const Pass::Node& p = pass.nodes[std::size_t(n.parent)];
            const Axis::Vars v = axis.varsOf(*n.view), s = axis.varsOf(*p.view);
            const double offset = along(n.current) - along(p.current);
            const double len = length(n.current), superLen = length(p.current);
            const std::uint32_t m = p.view->autoresizesSubviews() ? n.view->autoresizingMask() : 0;
            bool minFlexible, maxFlexible;
            if (horizontal) {
                minFlexible = m & NSView::minXMargin;
                maxFlexible = m & NSView::maxXMargin;
            } else {
                // Counted from the top: the top margin is the mask's minimum in a flipped
                // superview and its maximum otherwise.
                const bool flipped = p.view->isFlipped();
                minFlexible = m & (flipped ? NSView::minYMargin : NSView::maxYMargin);
                maxFlexible = m & (flipped ? NSView::maxYMargin : NSView::minYMargin);
            }
            const bool sizeFlexible = m & (horizontal ? NSView::widthSizable : NSView::heightSizable);
            const auto [fMargin, fSize] =
                maskShares(offset, len, superLen - offset - len, minFlexible, sizeFlexible, maxFlexible);
            // position − super.position − fMargin·super.size = offset − fMargin·superLen
            want(Source::maskPosition, n.view->layoutIdentity(),
                 {{{v.position, 1}, {s.position, -1}, {s.size, -fMargin}}, -(offset - fMargin * superLen)},
                 Relation::equal, kRequiredPriority);
            want(Source::maskSize, n.view->layoutIdentity(),
                 {{{v.size, 1}, {s.size, -fSize}}, -(len - fSize * superLen)}, Relation::equal, kRequiredPriority);
        }

        // Intrinsic sizes; heights for the widths just solved.
        for (std::size_t i = 1; i < pass.nodes.size(); ++i) {
            const Pass::Node& n = pass.nodes[i];
            if (n.fixed || n.view->translatesAutoresizingMaskIntoConstraints()) continue;
            const CGFloat intrinsic = horizontal ? n.view->cachedIntrinsicContentSize().width
                                                 : n.view->cachedIntrinsicHeight(n.solved.width());
            if (!(intrinsic >= 0) || !std::isfinite(intrinsic)) continue;
            const Axis::Vars v = axis.varsOf(*n.view);
            want(Source::intrinsicMin, n.view->layoutIdentity(), {{{v.size, 1}}, -intrinsic},
                 Relation::greaterThanOrEqual, n.view->contentCompressionResistancePriority(orientation));
            want(Source::intrinsicMax, n.view->layoutIdentity(), {{{v.size, 1}}, -intrinsic}, Relation::lessThanOrEqual,
                 n.view->contentHuggingPriority(orientation));
        }

        // The views' active constraints, in activation order.
        std::vector<const NSLayoutConstraint*> constraints;
        for (const Pass::Node& n : pass.nodes) {
            if (n.fixed) continue;
            for (const auto& c : n.view->constraints()) {
                if (NSLayoutConstraint::isHorizontal(c->firstAttribute()) == horizontal) constraints.push_back(c.get());
            }
        }
        std::sort(constraints.begin(), constraints.end(), [](const NSLayoutConstraint* a, const NSLayoutConstraint* b) {
            return a->activationOrder() < b->activationOrder();
        });
        for (const NSLayoutConstraint* c : constraints) {
            const auto first = c->firstItem();
            const auto second = c->secondItem();
            if (!first || !pass.index.count(first.get())) continue;
            if (second && !pass.index.count(second.get())) continue;
            if (c->secondAttribute() != Attribute::notAnAttribute && !second) continue;  // its view is gone
            LinearExpression e;
            e.constant = -c->constant();
            const auto addAttribute = [&](const NSView& view, Attribute a, double k) {
                const Axis::Vars v = axis.varsOf(view);
                switch (a) {
                    case Attribute::left:
                    case Attribute::leading:
                    case Attribute::top:
                        e.terms.push_back({v.position, k});
                        break;
                    case Attribute::right:
                    case Attribute::trailing:
                    case Attribute::bottom:
                        e.terms.push_back({v.position, k});
                        e.terms.push_back({v.size, k});
                        break;
                    case Attribute::centerX:
                    case Attribute::centerY:
                        e.terms.push_back({v.position, k});
                        e.terms.push_back({v.size, k / 2});
                        break;
                    case Attribute::width:
                    case Attribute::height:
                        e.terms.push_back({v.size, k});
                        break;
                    case Attribute::firstBaseline:
                        e.terms.push_back({v.position, k});
                        e.constant += k * view.firstBaselineOffsetFromTop();
                        break;
                    case Attribute::lastBaseline:
                        e.terms.push_back({v.position, k});
                        e.terms.push_back({v.size, k});
                        e.constant -= k * view.lastBaselineOffsetFromBottom();
                        break;
                    case Attribute::notAnAttribute:
                        break;
                }
            };
            addAttribute(*first, c->firstAttribute(), 1);
            if (second) addAttribute(*second, c->secondAttribute(), -c->multiplier());
            const Relation r = c->relation() == NSLayoutConstraint::Relation::equal ? Relation::equal
                               : c->relation() == NSLayoutConstraint::Relation::lessThanOrEqual
                                   ? Relation::lessThanOrEqual
                                   : Relation::greaterThanOrEqual;
            // Identified by the constraint's own activation, which no other constraint shares.
            want(Source::constraint, c->activationOrder(), std::move(e), r, c->priority());
        }

        axis.apply(wanted);

        // Stays on the current frames of the views the constraints place; views that left the
        // tree are forgotten.
        std::set<std::uint64_t> present;
        for (std::size_t i = 0; i < pass.nodes.size(); ++i) {
            const Pass::Node& n = pass.nodes[i];
            if (n.fixed) continue;
            present.insert(n.view->layoutIdentity());
            if (i == 0 || n.view->translatesAutoresizingMaskIntoConstraints()) continue;
            Axis::Vars& v = axis.varsOf(*n.view);
            if (!v.stays) {
                axis.solver.addEditVariable(v.position, kStayPriority);
                axis.solver.addEditVariable(v.size, kStayPriority);
                v.stays = true;
            }
            axis.solver.suggestValue(v.position, along(n.current));
            axis.solver.suggestValue(v.size, length(n.current));
        }
        for (auto it = axis.vars.begin(); it != axis.vars.end();) {
            if (present.count(it->first)) {
                ++it;
                continue;
            }
            if (it->second.stays) {
                axis.solver.removeEditVariable(it->second.position);
                axis.solver.removeEditVariable(it->second.size);
            }
            it = axis.vars.erase(it);
        }

        for (Pass::Node& n : pass.nodes) {
            if (n.fixed) continue;
            const Axis::Vars v = axis.varsOf(*n.view);
            const CGFloat position = snap(axis.solver.value(v.position));
            const CGFloat size = std::max<CGFloat>(snap(axis.solver.value(v.size)), 0);
            if (horizontal) {
                n.solved = CGRect(position, 0, size, 0);
            } else {
                n.solved = CGRect(n.solved.minX(), position, n.solved.width(), size);
            }
        }
    }
}

void LayoutEngine::layout(NSView& root) {
    // What layout() and viewDidLayout change (views added or removed, constraints, sizes) is
    // laid out again at once, as the platform does, a bounded number of times so that a view
    // that keeps asking cannot hold the main thread.
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        if (!layoutOnce(root)) return;
    }
}

bool LayoutEngine::layoutOnce(NSView& root) {
    root.updateConstraintsForSubtreeIfNeeded();
    Pass pass(root, true);
    do {
        solve(pass, false);
    } while (pass.releaseResizedAnchors());
    // Top down, so that each superview has its new size before its subviews are placed in it.
    std::vector<CGRect> placed(pass.nodes.size());
    for (std::size_t i = 1; i < pass.nodes.size(); ++i) {
        const Pass::Node& n = pass.nodes[i];
        const Pass::Node& p = pass.nodes[std::size_t(n.parent)];
        if (n.fixed) {
            // Only a subview of an anchor can move: an anchor that changed size does not share
            // the change out to it, so it keeps its distance from the anchor's top left.
            if (!p.fixed) {
                const CGFloat height = p.view->frame().height();
                const CGFloat y = p.view->isFlipped() || height == p.current.height()
                                      ? n.frame.minY()
                                      : height - (p.current.height() - n.frame.maxY()) - n.frame.height();
                const CGRect frame(n.frame.minX(), y, n.frame.width(), n.frame.height());
                if (n.view->frame() != frame) {
                    n.view->setFrame(frame);
                    n.view->needsLayout_ = true;
                }
            }
            placed[i] = n.view->frame();
            continue;
        }
        const CGFloat x = n.solved.minX() - p.solved.minX();
        const CGFloat down = n.solved.minY() - p.solved.minY();
        const CGFloat y = p.view->isFlipped() ? down : p.view->frame().height() - down - n.solved.height();
        const CGRect frame(x, y, n.solved.width(), n.solved.height());
        if (n.view->frame() != frame) {
            n.view->setFrame(frame);
            n.view->needsLayout_ = true;
        }
        placed[i] = n.view->frame();
    }
    for (const Pass::Node& n : pass.nodes) {
        if (!n.view->needsLayout_) continue;
        n.view->needsLayout_ = false;
        ++n.view->layoutCount_;
        n.view->layout();
        if (NSViewController* controller = n.view->viewController()) controller->viewDidLayout();
    }
    // A view of the tree a callback marked again, or moved (a view framing its subviews in its
    // layout(), whose own layout() may already have run in this round); removed ones no
    // longer count.
    for (std::size_t i = 0; i < pass.nodes.size(); ++i) {
        const Pass::Node& n = pass.nodes[i];
        if (!n.view->isDescendant(root)) continue;
        if (n.view->needsLayout_ || (i > 0 && n.view->frame() != placed[i])) return true;
    }
    return false;
}

CGSize LayoutEngine::fittingSize(NSView& root) {
    LayoutEngine engine;
    root.updateConstraintsForSubtreeIfNeeded();
    Pass pass(root, false);
    engine.solve(pass, true);
    return CGSize{pass.nodes.front().solved.width(), pass.nodes.front().solved.height()};
}

}  // namespace quillet::layout
