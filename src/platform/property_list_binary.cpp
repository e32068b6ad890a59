// The binary property-list form ("bplist00"), read and written through libplist. A UID (the
// references of keyed archives) becomes the dictionary {"CF$UID": n}, as the XML form spells
// it, and such a dictionary is written back as a UID.
#include "platform/property_list_binary.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillet::detail {

namespace {

// Frees a whole libplist tree from its root. Only roots may be held this way, since child nodes
// belong to their parent and would be freed twice.
struct PlistFree {
    void operator()(plist_t p) const {
        if (p) plist_free(p);
    }
};
using Owned = std::unique_ptr<void, PlistFree>;

// Separate from the XML code's limit of 256, so a value nested 300 deep can be written in this
// form and refused in the other.
constexpr int kMaxDepth = 512;

// Copies a node and its children into a PropertyList and takes no ownership: the caller still
// frees the tree.
PropertyList fromNode(plist_t node, int depth) {
    if (depth > kMaxDepth) throw PropertyListError("binary property list nested too deeply");
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return PropertyList(b != 0);
        }
        case PLIST_UINT: {
            std::uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // The cast keeps the bits, so 18446744073709551615 reads as -1.
            return PropertyList(static_cast<std::int64_t>(v));  // the file's integers are signed
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return PropertyList(d);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            // The text is libplist's own allocation, copied here and then freed. A null result
            // becomes an empty text.
            std::string out = s ? s : "";
            std::free(s);
            return PropertyList(std::move(out));
        }
        case PLIST_DATA: {
            char* d = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &d, &length);
            Bytes out(reinterpret_cast<const std::uint8_t*>(d), reinterpret_cast<const std::uint8_t*>(d) + length);
            std::free(d);
            return PropertyList(std::move(out));
        }
        case PLIST_DATE: {
            std::int32_t sec = 0;
            std::int32_t usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // The node counts from the platform's reference date and not from 1970: 10 s and
            // 500000 microseconds give 10.5 s after it.
            return PropertyList(Date::fromTimeIntervalSinceReferenceDate(sec + usec / 1e6));
        }
        case PLIST_UID: {
            std::uint64_t v = 0;
            plist_get_uid_val(node, &v);
            return PropertyList(PropertyList::Dictionary{{"CF$UID", PropertyList(static_cast<std::int64_t>(v))}});
        }
        case PLIST_ARRAY: {
            PropertyList::Array out;
            const std::uint32_t n = plist_array_get_size(node);
            out.reserve(n);
            // The item is borrowed from the array node and must not be freed here.
            for (std::uint32_t i = 0; i < n; ++i) out.push_back(fromNode(plist_array_get_item(node, i), depth + 1));
            return PropertyList(std::move(out));
        }
        case PLIST_DICT: {
            PropertyList::Dictionary out;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                // A null value marks the end of the iteration. The key is a copy that has to be
                // freed on each turn, while the value still belongs to the dictionary.
                if (!value) {
                    std::free(key);
                    break;
                }
                std::string k = key ? key : "";
                std::free(key);
                out.insert_or_assign(std::move(k), fromNode(value, depth + 1));
            }
            std::free(it);
            return PropertyList(std::move(out));
        }
        default:
            throw PropertyListError("binary property list holds a value of no known kind");
    }
}

// Returns a new node that the caller owns. Appending it to an array or setting it in a dictionary
// passes it to that parent, so freeing the root frees the lot.
plist_t toNode(const PropertyList& value, int depth) {
    if (depth > kMaxDepth) throw PropertyListError("property list nested too deeply");
    if (auto* b = value.getIf<bool>()) return plist_new_bool(*b ? 1 : 0);
    if (auto* i = value.getIf<std::int64_t>()) return plist_new_uint(static_cast<std::uint64_t>(*i));
    if (auto* d = value.getIf<double>()) return plist_new_real(*d);
    if (auto* s = value.getIf<std::string>()) return plist_new_string(s->c_str());
    if (auto* data = value.getIf<Bytes>()) {
        return plist_new_data(reinterpret_cast<const char*>(data->data()), data->size());
    }
    if (auto* date = value.getIf<Date>()) {
        const double since = date->timeIntervalSince1970 - Date::timeIntervalBetween1970AndReferenceDate;
        // Flooring keeps the microseconds from going negative: -0.25 splits into -1 and 750000,
        // which fromNode adds up to -0.25 again.
        const double whole = std::floor(since);
        return plist_new_date(static_cast<std::int32_t>(whole), static_cast<std::int32_t>((since - whole) * 1e6));
    }
    if (auto* array = value.getIf<PropertyList::Array>()) {
        plist_t node = plist_new_array();
        for (const auto& item : *array) plist_array_append_item(node, toNode(item, depth + 1));
        return node;
    }
    // The other alternatives have returned by now, so the pointer cannot be null.
    const auto& dict = *value.getIf<PropertyList::Dictionary>();
    // Only a dictionary with this one key and a non-negative integer becomes a UID. {"CF$UID": 5}
    // does; a value of -1, or a second key beside it, leaves an ordinary dictionary.
    if (dict.size() == 1) {
        if (auto it = dict.find("CF$UID"); it != dict.end()) {
            if (auto* n = it->second.getIf<std::int64_t>(); n && *n >= 0) {
                return plist_new_uid(static_cast<std::uint64_t>(*n));
            }
        }
    }
    plist_t node = plist_new_dict();
    for (const auto& [key, item] : dict) plist_dict_set_item(node, key.c_str(), toNode(item, depth + 1));
    return node;
}

}  // namespace

// The length is tested first so that memcmp never reads past a short input.
bool isBinaryPropertyList(std::span<const std::uint8_t> data) {
    return data.size() >= 8 && std::memcmp(data.data(), "bplist00", 8) == 0;
}

PropertyList readBinaryPropertyList(std::span<const std::uint8_t> data) {
    // libplist takes a 32-bit length, and a larger size would be cut by the cast below.
    if (data.size() > UINT32_MAX) throw PropertyListError("binary property list too large");
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(data.data()), static_cast<std::uint32_t>(data.size()), &root);
    // root stays null when parsing fails, so the pointer serves as the test for success.
    if (!root) throw PropertyListError("not a readable binary property list");
    // Owned before the conversion starts, so the tree is freed even when fromNode throws.
    Owned owned(root);
    return fromNode(root, 0);
}

Bytes writeBinaryPropertyList(const PropertyList& plist) {
    Owned root(toNode(plist, 0));
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &out, &length);
    if (!out) throw PropertyListError("the binary form could not be written");
    // Copied before the free, because out is libplist's buffer and not part of the tree that root
    // releases.
    Bytes bytes(reinterpret_cast<const std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(out) + length);
    std::free(out);
    return bytes;
}

}  // namespace quillet::detail
