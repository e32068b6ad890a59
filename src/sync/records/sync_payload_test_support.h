// Hand-made wire bytes for the payload tests: entries built from their parts, so that a test
// reads as the bytes it feeds in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/bytes.h"
#include "storage/user_input_record.h"

namespace quillet::testing {

// A mail reply with every kind of field filled: the fuzz target's seed and the benchmark's record.
inline UserInputRecord mailRecord() {
    UserInputRecord record;
    record.id = "0190F7A2-3C4D-7E5F-8A9B-0C1D2E3F4A5B";
    record.createdAt = Date{1736154000.123};
    record.updatedAt = Date{1736154060.5};
    record.quilletVersion = 4211;
    record.appBundleIdentifier = "com.apple.mail";
    record.domain = "example.com";
    record.typingContext = "/Users/a/notes/plan.md";
    record.appProperties.bundleIdentifier = "com.apple.mail";
    record.appProperties.name = "Mail";
    record.textFieldProperties.userInputLabels = std::vector<std::string>{"Body"};
    record.screenshotText = "Inbox";
    record.textUpToCursor = "Dear Charles, ";
    record.selectedText = "";
    record.textAfterCursor = " works.";
    record.textLanguage = "en";
    record.propertyBagString = "{\"k\":1}";
    record.rev = 3;
    record.originDeviceID = "device-1";
    return record;
}

inline Bytes varint(std::uint64_t value) {
    Bytes out;
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(byte);
    } while (value != 0);
    return out;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes varintField(std::uint64_t number, std::uint64_t value) {
    return join({varint(number << 3), varint(value)});
}

inline Bytes stringField(std::uint64_t number, std::string_view text) {
    return join({varint((number << 3) | 2), varint(text.size()), Bytes(text.begin(), text.end())});
}

inline Bytes hexBytes(std::string_view hex) {
    Bytes out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits += c;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string hex(const Bytes& bytes) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

}  // namespace quillet::testing
