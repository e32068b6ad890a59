// Progress: units of work done out of a total, for the user interface to watch through
// key-value observation ("totalUnitCount", "completedUnitCount", and "fractionCompleted",
// which follows both). Any thread may set it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/system/key_value_observable.h"

namespace quillet {

class Progress final : public KeyValueObservable {
public:
    // A discrete progress; a total of 0 means the total is not known yet.
    static std::shared_ptr<Progress> discreteProgress(std::int64_t totalUnitCount) {
        auto progress = std::make_shared<Progress>();
        progress->total_ = totalUnitCount;
        return progress;
    }

    std::int64_t totalUnitCount() const { return total_.load(); }
    std::int64_t completedUnitCount() const { return completed_.load(); }
    // Completed over total, 0 while the total is unknown, at most 1.
    double fractionCompleted() const;

    void setTotalUnitCount(std::int64_t count);
    void setCompletedUnitCount(std::int64_t count);

protected:
    std::vector<std::string> keyPathsForValuesAffecting(std::string_view key) const override;

private:
    std::atomic<std::int64_t> total_{0};
    std::atomic<std::int64_t> completed_{0};
};

}  // namespace quillet
