// ManagedCompletionManager: what the model repository needs of the completion manager it
// owns. The manager lies above this folder and implements it; start-up installs the factory
// that builds one.
#pragma once

namespace quillet {

class ManagedCompletionManager {
public:
    virtual ~ManagedCompletionManager() = default;

    // On CompletionManagerActor: follow the focused field; stop it (observers and tasks go).
    virtual void start() = 0;
    virtual void stop() = 0;
    // On CompletionManagerActor, when the repository drops the manager.
    virtual void tearDown() { stop(); }
    // On the main thread, at once when the manager is dropped: its overlay windows close and
    // its shortcuts go. A stand-in without windows or shortcuts has nothing to do.
    virtual void unregisterAllShortcuts() {}
};

}  // namespace quillet
