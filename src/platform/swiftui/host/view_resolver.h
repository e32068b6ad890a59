// The resolution of a host's tree for one pass: it evaluates the view types' bodies with the
// state of their identity (a node's identity is its path in the tree), lets the modifiers
// change what flows down, gathers the life-cycle hooks, dialogs and alerts, and hands every
// other node to its materialisation. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/host/hosting_pass.h"
#include "platform/swiftui/host/materialised_views.h"
#include "platform/swiftui/host/node_materialisation.h"
#include "platform/swiftui/host/presentations.h"
#include "platform/swiftui/host/resolve_env.h"
#include "platform/swiftui/view_context.h"

namespace quillet {

struct LifecycleHook;

class ViewResolver final : public MaterialiseContext {
public:
    // `seen` gathers the state slots this pass reached, by address, beside the views' records.
    ViewResolver(std::map<std::string, IdentityStorage>& storage, MaterialisedViews& views,
                 std::weak_ptr<HostInvalidator> invalidator, HostingPass& pass, std::unordered_set<const void*>& seen)
        : MaterialiseContext(views, std::move(invalidator)), storage_(storage), pass_(pass), seen_(seen) {}

    // The content of the root; the sheets of the dialogs and alerts it presents go to the pass.
    std::unique_ptr<HostedElement> resolveRoot(const AnyView& root, const ResolveEnv& env);

    // The dialogs this pass presents, outermost first, and the alerts it shows, in the order
    // of the tree.
    std::vector<HostedDialog> dialogs;
    std::vector<HostedAlert> alerts;
    // The life-cycle hooks of this pass, by where they stand.
    std::vector<std::pair<std::string, std::shared_ptr<const LifecycleHook>>> hooks;

    void resolveInto(std::vector<std::unique_ptr<HostedElement>>& out, const NodePtr& view, const std::string& path,
                     const ResolveEnv& env, ViewNode::Axis axis) override;
    std::unique_ptr<HostedElement> single(const NodePtr& view, const std::string& path, const ResolveEnv& env,
                                          ViewNode::Axis axis) override;
    std::vector<std::unique_ptr<HostedElement>> children(const std::vector<NodePtr>& children,
                                                         const std::string& identity, const ResolveEnv& env,
                                                         ViewNode::Axis axis) override;
    IdentityStorage& storageOf(const std::string& identity) override;

private:
    std::unique_ptr<HostedElement> resolveOne(const ViewNode& node, const std::string& path, const ResolveEnv& env,
                                              ViewNode::Axis axis);
    std::unique_ptr<HostedElement> modified(const ModifiedNode& node, const std::string& identity, ResolveEnv env,
                                            ViewNode::Axis axis);

    std::map<std::string, IdentityStorage>& storage_;
    HostingPass& pass_;
    std::unordered_set<const void*>& seen_;
    std::map<std::string, int> alertsAt_;
    std::map<std::string, int> lifecycleSeen_;
};

}  // namespace quillet
