// The window views of a host by identity, as a pass materialises them: a view is kept while its
// identity comes back with the same kind, and stands in its container in the order of the
// tree. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/appkit/ns_view.h"
#include "platform/swiftui/host/hosted_view_record.h"
#include "platform/swiftui/host/hosting_pass.h"
#include "platform/swiftui/host/resolve_env.h"

namespace quillet {

// A representable's view and coordinator, kept while its identity lives.
struct RepresentedView {
    std::shared_ptr<void> coordinator;
    std::shared_ptr<NSView> view;
    std::function<void(NSView&, const std::shared_ptr<void>&)> dismantle;
};

// Dismantles the view, takes it out of its superview and lets go of the coordinator.
void dismantle(RepresentedView& represented);

class MaterialisedViews {
public:
    using Records = std::map<std::string, HostedViewRecord>;
    using Represented = std::map<std::string, std::shared_ptr<RepresentedView>>;

    // `seen` gathers the records and representables the pass reached, by address (the maps'
    // nodes stay put); `root` is the container of the views outside any container view.
    MaterialisedViews(Records& records, Represented& represented, HostingPass& pass,
                      std::unordered_set<const void*>& seen, NSView& root)
        : records_(records), represented_(represented), pass_(pass), seen_(seen), container_(&root) {}

    // The view of an identity, kept while its kind stays; a new one otherwise. Its record is
    // filled afresh from the environment.
    template <class V>
    V& view(const std::string& identity, const std::string& kind, const ResolveEnv& env,
            const std::function<std::shared_ptr<V>()>& make);

    HostedViewRecord& record(const std::string& identity) { return records_[identity]; }
    const HostedViewRecord* find(const std::string& identity) const {
        const auto it = records_.find(identity);
        return it == records_.end() ? nullptr : &it->second;
    }

    // The slot of a representable; it and its record stay while the pass reaches them, even
    // in a pass where it has no view.
    std::shared_ptr<RepresentedView>& represented(const std::string& identity);

    // The identities materialised so far in this pass, in drawing order.
    const std::vector<std::string>& drawOrder() const { return pass_.drawOrder; }

    // Views materialised inside fn stand in that container (clip, shadow, opacity, scroll).
    template <class Fn>
    void inContainer(NSView* container, Fn&& fn) {
        NSView* saved = container_;
        container_ = container;
        fn();
        container_ = saved;
    }

    // The shadowed containers of the pass and the corner radius of their shadow's shape.
    std::map<NSView*, CGFloat> shadowRadii;

private:
    Records& records_;
    Represented& represented_;
    HostingPass& pass_;
    std::unordered_set<const void*>& seen_;
    NSView* container_;
};

template <class V>
V& MaterialisedViews::view(const std::string& identity, const std::string& kind, const ResolveEnv& env,
                           const std::function<std::shared_ptr<V>()>& make) {
    auto& record = records_[identity];
    seen_.insert(&record);
    V* typed = record.kind == kind ? dynamic_cast<V*>(record.view.get()) : nullptr;
    if (!typed) {
        if (record.view) record.view->removeFromSuperview();
        auto made = make();
        typed = made.get();
        record.view = std::move(made);
    }
    record.kind = kind;
    record.identity = identity;
    record.text.clear();
    record.attributed.reset();
    record.font.reset();
    record.style = env.style.name();
    record.color = env.style.resolve(env.tint);
    record.enabled = env.values.isEnabled;
    record.help = env.help;
    record.accessibilityLabel = env.accessibilityLabel;
    record.accessibilityHidden = env.accessibilityHidden;
    record.focusable = env.focusable;
    record.labelHidden = env.labelsHidden;
    record.symbolFill = false;
    record.selected = env.values.isSelected;
    record.container = env.container;
    typed->setToolTip(env.help);
    typed->setAccessibilityLabel(env.accessibilityLabel);
    typed->setAccessibilityElement(!env.accessibilityHidden);
    pass_.order[container_].push_back(record.view);
    pass_.drawOrder.push_back(identity);
    return *typed;
}

}  // namespace quillet
