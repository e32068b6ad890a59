// The completions section of the status menu and of the accessory button's menu: the items
// that pause and resume completions everywhere, in the front application or on its page's
// domain, switch Tab off as an accept key for one application, and start or stop recording
// the user's writing there. Built anew from the pause state of each click. Main thread.
//
// Targets: an application by its bundle identifier, a page by "domain:" and its host. Items
// carry their target as represented object (a std::string) and a pause duration in seconds as
// their tag; a duration below 1 means indefinitely.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"

namespace quillet {

class NSMenu;
class NSMenuItem;
class NSRunningApplication;

inline constexpr std::string_view kDomainTargetPrefix = "domain:";
inline bool isDomainTarget(std::string_view target) { return target.starts_with(kDomainTargetPrefix); }

// The stored list of comma-separated seconds, strictly: each piece an optional sign and ASCII
// digits within the signed 64-bit range, nothing trimmed; other pieces are skipped. With no
// valid piece (or no text): the short and long durations, an hour and indefinitely.
std::vector<std::int64_t> parsePauseDurations(const std::optional<std::string>& stored, std::int64_t shortDuration,
                                              std::int64_t longDuration);
// The list from the settings, read once per process at first use.
const std::vector<std::int64_t>& pauseDurations();

// What the section shows the pause state from: the manager's global end date and its timed
// pauses (absent without a completion manager), and the front application's page domain.
struct CompletionsSectionState {
    std::optional<Date> disabledUntil;
    std::optional<std::map<std::string, Date>> pausedTargets;
    std::optional<std::string> domain;
};

// The section over a list of pause durations (the process's by default).
class CompletionsSection {
public:
    explicit CompletionsSection(std::vector<std::int64_t> durations = pauseDurations());

    // Appends the section's items; nothing without a completion manager.
    void add(const std::shared_ptr<NSRunningApplication>& frontApplication, NSMenu& menu,
             const CompletionsSectionState& state) const;
    // The accessory button's menu: the attention items, this section, "Hide this Button" and
    // the settings, support and quit items.
    std::shared_ptr<NSMenu> accessoryMenu(const std::shared_ptr<NSRunningApplication>& frontApplication,
                                          const CompletionsSectionState& state) const;

    // The items of a pause that ends at `end` (the distant future: an exclusion): the line with
    // the time left, when timed, and the resume or enable item. No target: the global pause.
    void addPausedTargetItems(Date now, Date end, std::string_view action, const std::optional<std::string>& target,
                              const std::optional<std::string>& name, bool isDomain, NSMenu& menu) const;
    // "Disable …" with its durations, and for an application the Tab-key items when Tab is one
    // of the two accept shortcuts.
    void addDisableTargetItem(const std::string& title, const std::string& target, NSMenu& menu) const;
    std::shared_ptr<NSMenuItem> makeDurationsSubmenuItem(const std::string& title, std::string_view action,
                                                         const std::optional<std::string>& target) const;
    std::shared_ptr<NSMenu> makeDurationsMenu(std::string_view action, const std::optional<std::string>& target) const;
    std::shared_ptr<NSMenuItem> makeDurationItem(std::int64_t duration, std::string_view action,
                                                 const std::optional<std::string>& target) const;
    // "Record Your Writing …" while recording is off for the target, else "Recording Your
    // Writing …" with its stop items.
    std::shared_ptr<NSMenuItem> makeRecordingItem(const std::string& target, const std::string& name) const;

    const std::vector<std::int64_t>& durations() const { return durations_; }

private:
    std::vector<std::int64_t> durations_;
};

// The accessory button's menu with the process's durations.
std::shared_ptr<NSMenu> buildAccessoryButtonMenu(const std::shared_ptr<NSRunningApplication>& frontApplication,
                                                 const CompletionsSectionState& state);

// "%.0f" of the C library, filled into a localised format after its lookup.
std::string formatWithRoundedNumber(std::string_view format, double value);

}  // namespace quillet
