// NFM: the keystroke monitor over a global key-down monitor of the application framework. It
// turns each key-down in another application that types one character (no Command, Control or
// Option held) into an FTK and hands it to its handler. Its state belongs to the main thread:
// creation and start wait for it, stop and destruction post to it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "completion/manager/typed_key.h"
#include "platform/events/ns_event.h"

namespace quillet {

class NFM : public std::enable_shared_from_this<NFM> {
    struct Private {};

public:
    using Handler = std::function<void(const FTK&)>;

    // Installs the global monitor (its block holds the NFM weakly); without one the NFM exists
    // and never delivers.
    static std::shared_ptr<NFM> create();
    explicit NFM(Private) {}
    ~NFM();
    NFM(const NFM&) = delete;
    NFM& operator=(const NFM&) = delete;

    void start(Handler handler);
    // The monitor stays installed; key-downs keep arriving and are dropped.
    void stop();

    bool hasMonitor() const { return monitor_.has_value(); }

    // The monitor's block.
    static void handleEvent(const std::weak_ptr<NFM>& weak, const NSEvent& event);

private:
    std::optional<NSEventMonitor> monitor_;
    Handler handler_;
};

}  // namespace quillet
