#include "platform/appkit/ns_pasteboard.h"

#include <algorithm>

#include "foundation/text/unicode.h"

namespace quillet {

NSPasteboard& NSPasteboard::general() {
    static NSPasteboard pasteboard;
    return pasteboard;
}

std::int64_t NSPasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

std::int64_t NSPasteboard::clearContents() {
    std::lock_guard lock(mutex_);
    contents_.clear();
    return ++changeCount_;
}

std::vector<std::string> NSPasteboard::types() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [type, bytes] : contents_) out.push_back(type);
    return out;
}

bool NSPasteboard::setData(Bytes data, std::string_view type) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(contents_.begin(), contents_.end(), [&](const auto& entry) { return entry.first == type; });
    if (it != contents_.end()) {
        it->second = std::move(data);
    } else {
        contents_.emplace_back(std::string(type), std::move(data));
    }
    return true;
}

bool NSPasteboard::setString(std::string_view string, std::string_view type) {
    return setData(Bytes(string.begin(), string.end()), type);
}

std::optional<Bytes> NSPasteboard::data(std::string_view type) const {
    std::lock_guard lock(mutex_);
    for (const auto& [t, bytes] : contents_) {
        if (t == type) return bytes;
    }
    return std::nullopt;
}

std::optional<std::string> NSPasteboard::string(std::string_view type) const {
    auto bytes = data(type);
    if (!bytes) return std::nullopt;
    return unicode::decodeUtf8(*bytes);
}

}  // namespace quillet
