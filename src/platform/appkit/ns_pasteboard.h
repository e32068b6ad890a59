// NSPasteboard: the general pasteboard, the desktop's one, holding a list of items, each with
// its data under one or more types. The pasteboard's own type calls read and write the first
// item. Any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/bytes.h"

namespace quillet {

// One item of a pasteboard: data under types, in the order they were first written. A value:
// items read from a pasteboard are copies.
class NSPasteboardItem {
public:
    std::vector<std::string> types() const;
    std::optional<Bytes> data(std::string_view type) const;
    // The text of a type whose bytes are UTF-8; none otherwise.
    std::optional<std::string> string(std::string_view type) const;
    // Replaces the type's data when it has some.
    bool setData(Bytes data, std::string_view type);
    bool setString(std::string_view string, std::string_view type);

    friend bool operator==(const NSPasteboardItem&, const NSPasteboardItem&) = default;

private:
    std::vector<std::pair<std::string, Bytes>> entries_;
};

class NSPasteboard {
public:
    static NSPasteboard& general();

    enum class ContentsOptions : std::uint32_t { none = 0, currentHostOnly = 1 };

    // Raised by one by every clearContents and prepareForNewContents; writes that follow leave
    // it alone.
    std::int64_t changeCount() const;
    // Empties the pasteboard; returns the new change count.
    std::int64_t clearContents();
    // Empties it for contents that follow these options (kept only on this machine, say);
    // returns the new change count.
    std::int64_t prepareForNewContents(ContentsOptions options);
    // The options of the last preparation; clearContents resets them.
    ContentsOptions contentsOptions() const;

    // The first item's types.
    std::vector<std::string> types() const;

    // Into the first item (made when there is none).
    bool setString(std::string_view string, std::string_view type);
    bool setData(Bytes data, std::string_view type);
    // From the first item: the text of a type whose bytes are UTF-8; none otherwise.
    std::optional<std::string> string(std::string_view type) const;
    std::optional<Bytes> data(std::string_view type) const;

    // Every item; an empty list for an empty pasteboard, none when the items cannot be listed.
    std::optional<std::vector<NSPasteboardItem>> pasteboardItems() const;
    // Appends the items after those there are.
    bool writeObjects(const std::vector<NSPasteboardItem>& items);

    // A fault: pasteboardItems() answers none while it is set.
    void failItemList(bool fail);

    // What the system does when an application reads the pasteboard, as the person set it for
    // this one (the raw values are the platform's).
    enum class AccessBehavior : std::int64_t { defaultBehavior = 0, ask = 1, alwaysAllow = 2, alwaysDeny = 3 };
    AccessBehavior accessBehavior() const;
    // The desktop's setting; the simulated desktop scripts it, and it starts at default.
    void setAccessBehavior(AccessBehavior behavior);
    // How many times a string was read through string() (reads the system may ask about).
    std::int64_t stringReadCount() const;

    NSPasteboard() = default;
    NSPasteboard(const NSPasteboard&) = delete;
    NSPasteboard& operator=(const NSPasteboard&) = delete;

private:
    mutable std::mutex mutex_;
    std::int64_t changeCount_ = 0;
    ContentsOptions options_ = ContentsOptions::none;
    bool failItemList_ = false;
    AccessBehavior accessBehavior_ = AccessBehavior::defaultBehavior;
    mutable std::int64_t stringReads_ = 0;
    std::vector<NSPasteboardItem> items_;
};

}  // namespace quillet
