// What a view's body sees while it is evaluated: its state, the objects it observes and its
// environment. State lives as long as the view's identity; a State<T> is a handle to a shared
// box, so a write after the view has gone lands in a detached box and renders nothing.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "platform/swiftui/binding.h"
#include "platform/swiftui/observable_object.h"
#include "platform/swiftui/view_values.h"

namespace quillet {

// Asks the host for a pass; held weakly by state boxes and subscriptions.
class HostInvalidator {
public:
    virtual ~HostInvalidator() = default;
    // Main thread: schedules one pass on the next main-queue turn.
    virtual void setNeedsUpdate() = 0;
    // Main thread: a scroll view of the host moved; what shows is placed again now.
    virtual void scrolled() {}
};

class StateBoxBase {
public:
    virtual ~StateBoxBase() = default;
    void attach(std::weak_ptr<HostInvalidator> host) { host_ = std::move(host); }
    void detach() { host_.reset(); }
    bool isDetached() const { return host_.expired(); }

protected:
    void changed() const {
        if (auto host = host_.lock()) host->setNeedsUpdate();
    }

private:
    std::weak_ptr<HostInvalidator> host_;
};

template <class T>
class StateBox final : public StateBoxBase {
public:
    explicit StateBox(T initial) : value_(std::move(initial)) {}
    const T& get() const { return value_; }
    void set(T value) {
        value_ = std::move(value);
        changed();
    }

private:
    T value_;
};

template <class T>
class State {
public:
    explicit State(std::shared_ptr<StateBox<T>> box) : box_(std::move(box)) {}
    const T& get() const { return box_->get(); }
    void set(T value) const { box_->set(std::move(value)); }
    Binding<T> binding() const {
        auto box = box_;
        return Binding<T>([box] { return box->get(); }, [box](T v) { box->set(std::move(v)); });
    }

private:
    std::shared_ptr<StateBox<T>> box_;
};

// The values a view reads from its ancestors.
struct EnvironmentValues {
    ColorScheme colorScheme = ColorScheme::light;
    ControlActiveState controlActiveState = ControlActiveState::key;
    bool isEnabled = true;
    // Innermost first.
    std::vector<OpenURLAction::Handler> openURLHandlers;
    // The selection of the enclosing List, which its NavigationLinks set.
    std::optional<Binding<std::optional<std::string>>> listSelection;
    // Inside the selected row of a list.
    bool isSelected = false;
    FormStyle formStyle = FormStyle::automatic;
    // The edges whose safe area the content reaches into (Edge bits; none by default).
    unsigned ignoredSafeAreaEdges = 0;
    // Runs the handlers innermost first; none took it: the system opener (NSWorkspace).
    void openURL(const std::string& url) const;
};

// Storage of one identity, kept by the host between passes. A slot is keyed by its value's
// type as well as its name, so two types under one name are two slots.
struct IdentityStorage {
    using Key = std::pair<std::type_index, std::string>;
    std::map<Key, std::shared_ptr<StateBoxBase>> states;
    std::map<Key, std::shared_ptr<void>> objects;
    std::map<const void*, std::shared_ptr<void>> subscriptions;
};

class ViewContext {
public:
    ViewContext(std::string identity, IdentityStorage& storage, std::weak_ptr<HostInvalidator> host,
                const EnvironmentValues& environment)
        : identity_(std::move(identity)), storage_(storage), host_(std::move(host)), environment_(environment) {}

    template <class T>
    State<T> state(const std::string& key, T initial) {
        auto& slot = storage_.states[{typeid(T), key}];
        auto box = std::static_pointer_cast<StateBox<T>>(slot);
        if (!box) {
            box = std::make_shared<StateBox<T>>(std::move(initial));
            box->attach(host_);
            slot = box;
        }
        return State<T>(box);
    }

    // Made once per identity by the factory.
    template <class T>
    std::shared_ptr<T> stateObject(const std::string& key, const std::function<std::shared_ptr<T>()>& factory) {
        auto& slot = storage_.objects[{typeid(T), key}];
        if (!slot) slot = factory();
        return std::static_pointer_cast<T>(slot);
    }

    // Re-evaluates the host after each announcement of the object while this identity lives;
    // an announcement from another thread reaches the host through the main queue.
    void observe(const ObservableObject& object);

    const EnvironmentValues& environment() const { return environment_; }
    const std::string& identity() const { return identity_; }

private:
    std::string identity_;
    IdentityStorage& storage_;
    std::weak_ptr<HostInvalidator> host_;
    const EnvironmentValues& environment_;
};

}  // namespace quillet
