// NSPasteboard: the general pasteboard, the desktop's one. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/bytes.h"

namespace quillet {

class NSPasteboard {
public:
    static NSPasteboard& general();

    // Raised by one by every clearContents; writes that follow leave it alone.
    std::int64_t changeCount() const;
    // Empties the pasteboard; returns the new change count.
    std::int64_t clearContents();

    // The types held, in the order they were first written since the last clear.
    std::vector<std::string> types() const;

    bool setString(std::string_view string, std::string_view type);
    bool setData(Bytes data, std::string_view type);
    // The text of a type whose bytes are UTF-8; none otherwise.
    std::optional<std::string> string(std::string_view type) const;
    std::optional<Bytes> data(std::string_view type) const;

    NSPasteboard() = default;
    NSPasteboard(const NSPasteboard&) = delete;
    NSPasteboard& operator=(const NSPasteboard&) = delete;

private:
    mutable std::mutex mutex_;
    std::int64_t changeCount_ = 0;
    std::vector<std::pair<std::string, Bytes>> contents_;
};

}  // namespace quillet
