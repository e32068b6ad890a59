// The few settings whose default a remote configuration may supply, and the registry of
// their observers, through which new server defaults make them resolve their values again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/locked.h"

namespace quillet {

class ServerDefaultablePreferences {
public:
    // "bool", "int" and "double" with an underscore, since the plain words are C++ keywords.
    enum class ValueType { bool_, int_, double_, string };

    struct ClosedRange {
        double lowerBound;
        double upperBound;
        bool contains(double v) const { return v >= lowerBound && v <= upperBound; }
    };

    struct Entry {
        ValueType type;
        std::optional<ClosedRange> numericRange;  // int and double entries only
        bool telemetryVisible;
    };

    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Entries = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;

    // Built once; read without a lock.
    static const Entries& entries();
    static bool contains(std::string_view key) { return entries().contains(key); }
};

// An observer whose value depends on server defaults.
class ServerDefaultReresolvable {
public:
    virtual ~ServerDefaultReresolvable() = default;
    virtual void reresolveServerDefault() = 0;
};

class ServerDefaultedObserverRegistry {
public:
    using Boxes = std::vector<std::weak_ptr<ServerDefaultReresolvable>>;

    // The registry never keeps an observer alive; released ones are pruned later.
    static Locked<Boxes>& boxes();

    // ("register" is a C++ keyword.)
    static void registerObserver(const std::shared_ptr<ServerDefaultReresolvable>& observer);

    // Drops released boxes in place and returns the rest in registration order. Call it
    // inside boxes().withLock.
    static std::vector<std::shared_ptr<ServerDefaultReresolvable>> liveObservers(Boxes& boxes);

    // Re-resolves every live observer in order, on the calling thread, with no lock held.
    static void reresolveAll();
};

}  // namespace quillet
