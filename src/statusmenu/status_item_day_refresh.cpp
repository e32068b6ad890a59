#include "statusmenu/status_item_day_refresh.h"

#include <utility>

#include "foundation/date.h"
#include "foundation/identifiers/calendar_days.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/time_zone.h"

namespace quillet {

StatusItemDayRefresh::StatusItemDayRefresh(std::function<void()> refresh) : refresh_(std::move(refresh)) {
    if (!refresh_) refresh_ = [] { ModelRepository::shared().updateStatusItemButton(); };
    const std::weak_ptr<std::uint64_t> alive = generation_;
    zoneObserver_ = NSNotificationCenter::defaultCenter().addObserver(
        NSSystemTimeZoneDidChangeNotification, nullptr, &mainQueue(), [this, alive](const NSNotification&) {
            if (alive.lock()) refreshAndReschedule();
        });
    wakeObserver_ = NSWorkspace::shared().notificationCenter().addObserver(
        NSWorkspaceDidWakeNotification, nullptr, &mainQueue(),
        [](const NSNotification&) { (void)TimeZone::followHostZoneChange(); });
    (void)TimeZone::followHostZoneChange();
    reschedule();
}

StatusItemDayRefresh::~StatusItemDayRefresh() {
    NSNotificationCenter::defaultCenter().removeObserver(zoneObserver_);
    NSWorkspace::shared().notificationCenter().removeObserver(wakeObserver_);
}

void StatusItemDayRefresh::refreshAndReschedule() {
    refresh_();
    reschedule();
}

void StatusItemDayRefresh::reschedule() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const std::uint64_t generation = ++*generation_;
    const auto tomorrow = CalendarDays::adding(1, CalendarDays::startOfDay(Date::now()));
    if (!tomorrow) return;
    // On the wall clock: a clock set forward past midnight makes it due at once, and time
    // asleep counts.
    mainQueue().enqueueAt(CalendarDays::startOfDay(*tomorrow),
                          [this, weak = std::weak_ptr<std::uint64_t>(generation_), generation] {
                              const auto alive = weak.lock();
                              if (!alive || *alive != generation) return;
                              // A changed zone refreshes through its notification.
                              if (!TimeZone::followHostZoneChange()) refreshAndReschedule();
                          });
}

}  // namespace quillet
