// CFType: a value an accessibility attribute can hold. The typed getters never convert
// between kinds (a number is no string, a CFBoolean no number): a wrong kind reads as absent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/bytes.h"
#include "platform/accessibility/ax_text_marker.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/accessibility/ax_value.h"
#include "platform/appkit/cg_color.h"

namespace quillet {

// A CFNumber: an integer or a floating-point number.
struct CFNumber {
    std::variant<std::int64_t, double> value;
    double doubleValue() const;
    // Truncated; 0 for a non-finite number, the nearest end for one out of range.
    std::int64_t int64Value() const;
    friend bool operator==(const CFNumber&, const CFNumber&) = default;
};

struct CFURL {
    std::string absoluteString;
    friend bool operator==(const CFURL&, const CFURL&) = default;
};

struct CFNull {
    friend bool operator==(const CFNull&, const CFNull&) = default;
};

class CFType;
using CFArray = std::vector<CFType>;
using CFDictionary = std::map<std::string, CFType>;

// An attributed string as the accessibility interface hands it over: UTF-16 text and runs of
// text attributes ("AXFontText", "AXForegroundColorText", "AXListItemLevelText"); runs may leave
// gaps, which carry no attributes.
struct AXAttributedString {
    struct Run {
        CFRange range;
        CFDictionary attributes;
        // Defined below CFType: comparing the attributes needs the complete type.
        friend bool operator==(const Run&, const Run&);
    };
    std::u16string text;
    std::vector<Run> runs;
    friend bool operator==(const AXAttributedString&, const AXAttributedString&) = default;
};

class CFType {
public:
    using Storage = std::variant<CFNull, bool, CFNumber, std::string, Bytes, CFArray, CFDictionary, CFURL, AXUIElement,
                                 AXValue, AXTextMarker, AXTextMarkerRange, AXAttributedString, CGColor>;

    CFType() = default;
    CFType(CFNull) {}
    CFType(bool b) : storage_(b) {}
    CFType(int n) : storage_(CFNumber{std::int64_t{n}}) {}
    CFType(std::int64_t n) : storage_(CFNumber{n}) {}
    CFType(double d) : storage_(CFNumber{d}) {}
    CFType(CFNumber n) : storage_(n) {}
    CFType(std::string s) : storage_(std::move(s)) {}
    CFType(const char* s) : storage_(std::string(s)) {}
    CFType(Bytes b) : storage_(std::move(b)) {}
    CFType(CFArray a) : storage_(std::move(a)) {}
    CFType(CFDictionary d) : storage_(std::move(d)) {}
    CFType(CFURL u) : storage_(std::move(u)) {}
    CFType(AXUIElement e) : storage_(std::move(e)) {}
    CFType(AXValue v) : storage_(v) {}
    CFType(AXTextMarker m) : storage_(std::move(m)) {}
    CFType(AXTextMarkerRange r) : storage_(std::move(r)) {}
    CFType(AXAttributedString s) : storage_(std::move(s)) {}
    CFType(CGColor c) : storage_(c) {}

    const Storage& storage() const { return storage_; }
    bool isNull() const { return std::holds_alternative<CFNull>(storage_); }

    template <class T>
    const T* getIf() const {
        return std::get_if<T>(&storage_);
    }
    template <class T>
    std::optional<T> get() const {
        if (const T* p = getIf<T>()) return *p;
        return std::nullopt;
    }

    std::optional<bool> boolean() const { return get<bool>(); }
    std::optional<CFNumber> number() const { return get<CFNumber>(); }
    std::optional<std::string> string() const { return get<std::string>(); }
    std::optional<CFArray> array() const { return get<CFArray>(); }
    std::optional<CFURL> url() const { return get<CFURL>(); }
    std::optional<AXUIElement> element() const { return get<AXUIElement>(); }
    std::optional<AXValue> axValue() const { return get<AXValue>(); }
    std::optional<CFDictionary> dictionary() const { return get<CFDictionary>(); }

    friend bool operator==(const CFType& a, const CFType& b) { return a.storage_ == b.storage_; }

private:
    Storage storage_;
};

inline bool operator==(const AXAttributedString::Run& a, const AXAttributedString::Run& b) {
    return a.range == b.range && a.attributes == b.attributes;
}

}  // namespace quillet
