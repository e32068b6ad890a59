#include "platform/appkit/ns_pasteboard.h"

#include <algorithm>

#include "foundation/text/unicode.h"

namespace quillet {

std::vector<std::string> NSPasteboardItem::types() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.first);
    return out;
}

std::optional<Bytes> NSPasteboardItem::data(std::string_view type) const {
    for (const auto& entry : entries_) {
        if (entry.first == type) return entry.second;
    }
    return std::nullopt;
}

std::optional<std::string> NSPasteboardItem::string(std::string_view type) const {
    auto bytes = data(type);
    if (!bytes) return std::nullopt;
    return unicode::decodeUtf8(*bytes);
}

bool NSPasteboardItem::setData(Bytes data, std::string_view type) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.first == type; });
    if (it != entries_.end()) {
        it->second = std::move(data);
    } else {
        entries_.emplace_back(std::string(type), std::move(data));
    }
    return true;
}

bool NSPasteboardItem::setString(std::string_view string, std::string_view type) {
    return setData(Bytes(string.begin(), string.end()), type);
}

NSPasteboard& NSPasteboard::general() {
    static NSPasteboard pasteboard;
    return pasteboard;
}

std::int64_t NSPasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

std::int64_t NSPasteboard::clearContents() { return prepareForNewContents(ContentsOptions::none); }

std::int64_t NSPasteboard::prepareForNewContents(ContentsOptions options) {
    std::lock_guard lock(mutex_);
    items_.clear();
    options_ = options;
    return ++changeCount_;
}

NSPasteboard::ContentsOptions NSPasteboard::contentsOptions() const {
    std::lock_guard lock(mutex_);
    return options_;
}

std::vector<std::string> NSPasteboard::types() const {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return {};
    return items_.front().types();
}

bool NSPasteboard::setData(Bytes data, std::string_view type) {
    std::lock_guard lock(mutex_);
    if (items_.empty()) items_.emplace_back();
    return items_.front().setData(std::move(data), type);
}

bool NSPasteboard::setString(std::string_view string, std::string_view type) {
    return setData(Bytes(string.begin(), string.end()), type);
}

std::optional<Bytes> NSPasteboard::data(std::string_view type) const {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    return items_.front().data(type);
}

std::optional<std::string> NSPasteboard::string(std::string_view type) const {
    {
        std::lock_guard lock(mutex_);
        ++stringReads_;
    }
    auto bytes = data(type);
    if (!bytes) return std::nullopt;
    return unicode::decodeUtf8(*bytes);
}

std::optional<std::vector<NSPasteboardItem>> NSPasteboard::pasteboardItems() const {
    std::lock_guard lock(mutex_);
    if (failItemList_) return std::nullopt;
    return items_;
}

bool NSPasteboard::writeObjects(const std::vector<NSPasteboardItem>& items) {
    std::lock_guard lock(mutex_);
    items_.insert(items_.end(), items.begin(), items.end());
    return true;
}

NSPasteboard::AccessBehavior NSPasteboard::accessBehavior() const {
    std::lock_guard lock(mutex_);
    return accessBehavior_;
}

void NSPasteboard::setAccessBehavior(AccessBehavior behavior) {
    std::lock_guard lock(mutex_);
    accessBehavior_ = behavior;
}

std::int64_t NSPasteboard::stringReadCount() const {
    std::lock_guard lock(mutex_);
    return stringReads_;
}

void NSPasteboard::failItemList(bool fail) {
    std::lock_guard lock(mutex_);
    failItemList_ = fail;
}

}  // namespace quillet
