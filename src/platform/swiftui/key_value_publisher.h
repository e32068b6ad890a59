// The publisher of one key of a key-value observable object (the platform's
// publisher(for:options:) followed by receive(on: main)): each change of the key is read on the
// changing thread and its value delivered on the main queue, in order; with `initial` the value
// at subscription comes first. Nothing is delivered after the subscription is cancelled, even a
// value already on its way.
//
//   auto progress = keyValuePublisher(task->progress(), "fractionCompleted", &Progress::fractionCompleted, true);
//   cancellable = progress->sink([state](double fraction) { state.set(fraction); });
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/concurrency/executor.h"
#include "platform/swiftui/combine.h"
#include "platform/system/key_value_observable.h"

namespace quillet {

template <class Value>
class KeyValuePublisher final : public Publisher<Value> {
public:
    using typename Publisher<Value>::ReceiveValue;

    KeyValuePublisher(std::shared_ptr<KeyValueObservable> object, std::string key, std::function<Value()> read,
                      bool initial)
        : object_(std::move(object)), key_(std::move(key)), read_(std::move(read)), initial_(initial) {}

    [[nodiscard]] AnyCancellable sink(ReceiveValue receive) override {
        auto live = std::make_shared<std::atomic<bool>>(true);
        auto read = read_;
        auto observation = std::make_shared<NSKeyValueObservation>(object_->observe(
            key_,
            [live, read, receive](const std::string&) {
                if (!live->load()) return;
                Value value = read();
                mainQueue().enqueue([live, receive, value = std::move(value)] {
                    if (live->load()) receive(value);
                });
            },
            initial_));
        return AnyCancellable([live, observation] {
            live->store(false);
            observation->release();
        });
    }

private:
    std::shared_ptr<KeyValueObservable> object_;
    std::string key_;
    std::function<Value()> read_;
    bool initial_;
};

// The publisher of a key read by one of the object's getters.
template <class Object, class Value>
std::shared_ptr<Publisher<Value>> keyValuePublisher(const std::shared_ptr<Object>& object, std::string key,
                                                    Value (Object::*getter)() const, bool initial) {
    std::weak_ptr<Object> weak = object;
    return std::make_shared<KeyValuePublisher<Value>>(
        object, std::move(key),
        [weak, getter]() -> Value {
            auto strong = weak.lock();
            return strong ? ((*strong).*getter)() : Value{};
        },
        initial);
}

}  // namespace quillet
