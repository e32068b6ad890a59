// The preference store: typed reads, writes and removals of the settings kept in one
// user-defaults domain. Reads consult that domain's persistent contents only.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/system/user_defaults.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

namespace detail {
// Whether the value is, or holds, an unsigned whole number beyond the signed 64-bit range:
// the file form keeps such a number as a real, which reads back as another number or none.
template <class T>
bool holdsUnstorableUnsigned(const T& value) {
    if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
        return value > static_cast<T>(std::numeric_limits<std::int64_t>::max());
    } else if constexpr (requires { typename T::mapped_type; }) {
        for (const auto& [k, v] : value) {
            if (holdsUnstorableUnsigned(v)) return true;
        }
        return false;
    } else if constexpr (requires { typename T::value_type; } && !std::is_same_v<T, std::string> &&
                         !std::is_same_v<T, Bytes>) {
        for (const auto& v : value) {
            if (holdsUnstorableUnsigned(v)) return true;
        }
        return false;
    } else {
        return false;
    }
}
}  // namespace detail

// Create stores with std::make_shared: observers keep their store alive.
class PreferencesHolder : public std::enable_shared_from_this<PreferencesHolder> {
public:
    virtual ~PreferencesHolder() = default;
    PreferencesHolder(const PreferencesHolder&) = delete;
    PreferencesHolder& operator=(const PreferencesHolder&) = delete;

    // The domain that reads consult and that the defaults object is made for.
    virtual std::string defaultsDomainName() const = 0;

    // Made on first use: the standard object when the domain is the bundle identifier's,
    // else the domain's own object; none (tried again on the next use) when that fails.
    std::shared_ptr<UserDefaults> defaultsObject() const;
    // The domain followed by ".fallback", which some settings are also removed from.
    std::shared_ptr<UserDefaults> defaultsObjectFallback() const;

    // The stored object converted to T; none when the key is missing, the object does not
    // convert, or there is no defaults object. Never changes anything.
    template <UserDefaultsObjectType T>
    std::optional<T> storedValue(std::string_view key) const {
        auto object = storedObject(key);
        if (!object) return std::nullopt;
        return fromPropertyList<T>(*object);
    }

    // What became of a write: none when it reached the store's file, else the problem that
    // kept it out, already logged. Callers that tell the person whether a change was kept
    // read it; the others may ignore it.
    using WriteProblem = std::optional<UserDefaults::Problem>;

    // Stores the value (an enumeration as its raw value); none removes the key. A whole
    // number above the signed 64-bit range is refused: the store would read back another.
    template <UserDefaultsObjectType T>
    WriteProblem setValue(const std::optional<T>& value, std::string_view key) const {
        if (!value) return removeValue(key);
        if (detail::holdsUnstorableUnsigned(*value)) return refuseUnstorableUnsigned(key);
        auto defaults = defaultsObject();
        if (!defaults) return noDefaultsObject();
        return defaults->setObject(toPropertyList(*value), key);
    }
    template <UserDefaultsObjectType T>
    WriteProblem setValue(const T& value, std::string_view key) const {
        return setValue(std::optional<T>(value), key);
    }

    WriteProblem removeValue(std::string_view key) const;

    // Reads, edits and writes the key as one step against every other write of the domain:
    // edit gets the stored value as T (none when absent or not a T) and changes it in place
    // (none removes the key); nothing is written when it returns false. edit runs under the
    // domain's write lock and must not use the store.
    template <UserDefaultsObjectType T, class Edit>
    WriteProblem updateValue(std::string_view key, Edit&& edit) const {
        auto defaults = defaultsObject();
        if (!defaults) return noDefaultsObject();
        bool unstorable = false;
        auto problem = defaults->updateObject(key, [&](std::optional<PropertyList>& object) {
            std::optional<T> value = convertStoredObject<T>(object);
            if (!edit(value)) return false;
            if (value && detail::holdsUnstorableUnsigned(*value)) {
                unstorable = true;
                return false;
            }
            object = value ? std::optional<PropertyList>(toPropertyList(*value)) : std::nullopt;
            return true;
        });
        if (unstorable) return refuseUnstorableUnsigned(key);
        return problem;
    }

    // The conversion step alone, for objects that come from elsewhere (change records).
    template <UserDefaultsObjectType T>
    static std::optional<T> convertStoredObject(const std::optional<PropertyList>& object) {
        if (!object) return std::nullopt;
        return fromPropertyList<T>(*object);
    }

    // The object under the key in the persistent domain, unconverted.
    std::optional<PropertyList> storedObject(std::string_view key) const;

    // Key paths of properties whose names are defaults keys, for platform-style observation.
    static std::string kvoKeyPath(std::string_view key) { return "defaultsObject." + std::string(key); }
    static std::set<std::string> keyPathsForValuesAffectingValueForKey(std::string_view key);

    std::optional<bool> storedBool(std::string_view key) const { return storedValue<bool>(key); }
    std::optional<std::int64_t> storedInt(std::string_view key) const { return storedValue<std::int64_t>(key); }
    std::optional<std::uint64_t> storedUInt(std::string_view key) const { return storedValue<std::uint64_t>(key); }
    std::optional<double> storedDouble(std::string_view key) const { return storedValue<double>(key); }
    std::optional<std::string> storedString(std::string_view key) const { return storedValue<std::string>(key); }
    std::optional<Bytes> storedData(std::string_view key) const { return storedValue<Bytes>(key); }
    std::optional<Date> storedDate(std::string_view key) const { return storedValue<Date>(key); }
    std::optional<std::vector<std::string>> storedStringArray(std::string_view key) const {
        return storedValue<std::vector<std::string>>(key);
    }
    std::optional<std::vector<std::int64_t>> storedIntArray(std::string_view key) const {
        return storedValue<std::vector<std::int64_t>>(key);
    }
    std::optional<std::map<std::string, std::int64_t>> storedStringIntDictionary(std::string_view key) const {
        return storedValue<std::map<std::string, std::int64_t>>(key);
    }
    std::optional<std::map<std::string, std::string>> storedStringStringDictionary(std::string_view key) const {
        return storedValue<std::map<std::string, std::string>>(key);
    }
    std::optional<std::map<std::string, Bytes>> storedStringDataDictionary(std::string_view key) const {
        return storedValue<std::map<std::string, Bytes>>(key);
    }
    // Other names the program uses for the same reads.
    std::optional<std::vector<std::string>> storedStringList(std::string_view key) const {
        return storedStringArray(key);
    }
    std::optional<std::map<std::string, std::int64_t>> storedIntDictionary(std::string_view key) const {
        return storedStringIntDictionary(key);
    }
    std::optional<std::map<std::string, std::string>> storedStringDictionary(std::string_view key) const {
        return storedStringStringDictionary(key);
    }

    WriteProblem setBool(std::optional<bool> value, std::string_view key) const { return setValue(value, key); }
    WriteProblem setInt(std::optional<std::int64_t> value, std::string_view key) const { return setValue(value, key); }
    WriteProblem setDouble(std::optional<double> value, std::string_view key) const { return setValue(value, key); }
    WriteProblem setString(std::optional<std::string> value, std::string_view key) const {
        return setValue(value, key);
    }
    WriteProblem setData(std::optional<Bytes> value, std::string_view key) const { return setValue(value, key); }
    WriteProblem setDate(std::optional<Date> value, std::string_view key) const { return setValue(value, key); }
    WriteProblem setStringArray(std::optional<std::vector<std::string>> value, std::string_view key) const {
        return setValue(value, key);
    }
    WriteProblem setIntArray(std::optional<std::vector<std::int64_t>> value, std::string_view key) const {
        return setValue(value, key);
    }
    WriteProblem setStringIntDictionary(std::optional<std::map<std::string, std::int64_t>> value,
                                        std::string_view key) const {
        return setValue(value, key);
    }
    WriteProblem setStringStringDictionary(std::optional<std::map<std::string, std::string>> value,
                                           std::string_view key) const {
        return setValue(value, key);
    }
    WriteProblem setStringDictionary(std::optional<std::map<std::string, std::string>> value,
                                     std::string_view key) const {
        return setValue(value, key);
    }

protected:
    PreferencesHolder() = default;

private:
    WriteProblem noDefaultsObject() const;
    WriteProblem refuseUnstorableUnsigned(std::string_view key) const;

    mutable std::mutex mutex_;
    mutable std::shared_ptr<UserDefaults> defaults_;
};

// The application's one store, over the bundle identifier's domain.
class MainAppPreferences final : public PreferencesHolder {
public:
    // Created on first use and kept for the life of the process.
    static MainAppPreferences& sharedInstance();

    // The bundle identifier, with ".test" appended under the test executables.
    static std::string domainName();
    std::string defaultsDomainName() const override { return domainName(); }

    // Reads for settings read once per process; callers keep the result (a function-local
    // static), so a change takes effect at the next launch. Unset gives false, or true.
    static bool lazyBoolPreference(std::string_view key);
    static bool readBoolDefaultTrue(std::string_view key);

    MainAppPreferences() = default;
};

}  // namespace quillet
