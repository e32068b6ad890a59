// StatusItemDayRefresh: refreshes the status item's button at each local midnight, so that the
// menu bar's word count of the day before does not stand for the new day until the next
// accepted completion; at each midnight and wake it looks for a changed host time zone, after
// which it refreshes and waits for the new zone's midnight. Main thread only; destroying it
// stops it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/system/ns_notification_center.h"

namespace quillet {

class StatusItemDayRefresh {
public:
    // `refresh` runs at each midnight; none: the shared repository's updateStatusItemButton.
    explicit StatusItemDayRefresh(std::function<void()> refresh = {});
    ~StatusItemDayRefresh();
    StatusItemDayRefresh(const StatusItemDayRefresh&) = delete;
    StatusItemDayRefresh& operator=(const StatusItemDayRefresh&) = delete;

    // Waits for the next midnight of the current time zone again: a changed zone moves it. A
    // changed clock or a sleep needs nothing: the wait is on the wall clock.
    void reschedule();

private:
    void refreshAndReschedule();

    std::function<void()> refresh_;
    // The pending wait's number; a wait that is no longer the latest does nothing.
    std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
    // A changed zone moves midnight and may change the day; a wake is when it is looked for.
    ObserverToken zoneObserver_;
    ObserverToken wakeObserver_;
};

}  // namespace quillet
