// The move-to-Applications helper: on the platform it offers to move the application into the
// Applications folder. A Linux program has no such folder to move to, so the offer is only
// recorded. Main thread.
#pragma once

namespace quillet {

class MoveToApplications {
public:
    static MoveToApplications& shared();
    void offerIfNeeded() { ++offers_; }
    int offers() const { return offers_; }

private:
    int offers_ = 0;
};

}  // namespace quillet
