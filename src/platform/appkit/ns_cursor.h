// NSCursor: the mouse pointer's shape over a cursor rectangle. Only recorded: the simulated
// desktop has no pointer to draw, so tests read which cursor a rectangle names.
#pragma once

#include <string>

namespace quillet {

class NSCursor {
public:
    static NSCursor arrow() { return NSCursor("arrow"); }
    static NSCursor iBeam() { return NSCursor("IBeam"); }
    static NSCursor pointingHand() { return NSCursor("pointingHand"); }

    const std::string& name() const { return name_; }
    friend bool operator==(const NSCursor& a, const NSCursor& b) { return a.name_ == b.name_; }

private:
    explicit NSCursor(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

}  // namespace quillet
