// The JSON form of a typing-history record, as the platform's default encoder writes it: one
// member per coding key, dates as seconds since 2001, bytes as base64, the two property sets
// as nested objects, absent optionals left out. The recycle bin keeps this text.
#pragma once

#include <string>
#include <string_view>

#include "storage/user_input_record.h"

namespace quillet {

struct UserInputRecordJSON {
    UserInputRecordJSON() = delete;

    // Without screenshotData: the bin never keeps the image.
    static std::string encodeWithoutScreenshotData(const UserInputRecord& record);
    // Throws DecodingError for text that is not this form.
    static UserInputRecord decode(std::string_view json);
};

}  // namespace quillet
