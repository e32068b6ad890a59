// User defaults: named domains of property-list values, each kept in one XML property-list
// file under the configuration directory, with per-key change notification.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/property_list.h"

namespace quillet {

class CloudDevice;

namespace detail {
class DefaultsDomain;
struct DefaultsObserverEntry;
}  // namespace detail

// The domain of system-wide keys ("NSAutomaticInlinePredictionEnabled" and the like).
inline constexpr const char NSGlobalDomain[] = "NSGlobalDomain";
// Posted on the default centre, with the object written through, after each write or removal
// in this process (setObject, removeObjectForKey, updateObject, setPersistentDomain), on the
// writing thread once the key's observers have run; a refused write posts nothing.
inline constexpr const char NSUserDefaultsDidChangeNotification[] = "NSUserDefaultsDidChangeNotification";

class UserDefaults {
public:
    // old and new value of the key in the object's own domain; none when absent.
    using ObservationHandler =
        std::function<void(const std::optional<PropertyList>& oldValue, const std::optional<PropertyList>& newValue)>;

    // One registration; ends when destroyed or invalidated. A notification that had already
    // started on another thread may still finish afterwards, so handlers hold their context weakly.
    class Observation {
    public:
        ~Observation();
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        void invalidate();

    private:
        friend class UserDefaults;
        Observation(std::shared_ptr<detail::DefaultsDomain> domain,
                    std::shared_ptr<detail::DefaultsObserverEntry> entry);
        std::shared_ptr<detail::DefaultsDomain> domain_;
        std::shared_ptr<detail::DefaultsObserverEntry> entry_;
    };

    // What went wrong with a domain's file. The platform layer does not log: the program
    // installs a handler that does.
    struct Problem {
        enum class Kind {
            unreadableFile,  // set aside under setAsidePath; the domain started empty
            unwritableFile,  // the value stays in memory but did not reach the file
            invalidValue,    // a value the file form cannot carry; the write was refused
            readOnlyDomain,  // a domain opened read-only; nothing was written
        };
        Kind kind;
        std::string domain;
        std::filesystem::path path;
        std::filesystem::path setAsidePath;
        std::string reason;
    };

    // The bundle identifier's domain (".test" appended under tests).
    static UserDefaults& standard();
    enum class Access { readWrite, readOnly };
    // The object of any other domain; none for a name that cannot name a domain file (empty,
    // "." or "..", holding "/" or NUL) or for the global domain, which has its own object.
    // Another application's settings are opened read-only: the file (XML or binary) is read
    // once, when first used, by this object alone; a file that does not read gives an empty
    // domain and stays as it is; writes are refused.
    static std::shared_ptr<UserDefaults> suite(std::string_view suiteName, Access access = Access::readWrite);
    // The domain as that machine keeps it, read-only: suite() for the running program; a
    // simulated machine's own file; none for a machine nothing knows.
    static std::shared_ptr<UserDefaults> suite(std::string_view suiteName, const CloudDevice& device);
    // The global domain's object.
    static UserDefaults& global();

    // Reports problems of every domain, also those met before the handler was installed.
    // Called outside every lock, on the thread that met the problem.
    static void setProblemHandler(std::function<void(const Problem&)> handler);

    const std::string& domainName() const;

    // The search list: this domain, then the global domain, then the registration domain.
    std::optional<PropertyList> objectForKey(std::string_view key) const;

    // Typed reads of objectForKey, with PropertyList::as conversions (true reads as 1, 2 is
    // no Boolean, 3.0 reads as 3, 3.5 is no integer); none when absent or not convertible.
    std::optional<bool> boolForKey(std::string_view key) const;
    std::optional<std::int64_t> integerForKey(std::string_view key) const;
    std::optional<double> doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Bytes> dataForKey(std::string_view key) const;
    std::optional<PropertyList::Array> arrayForKey(std::string_view key) const;
    std::optional<PropertyList::Dictionary> dictionaryForKey(std::string_view key) const;
    // Only when every element is a text.
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;

    // Writes go to this domain; the file is replaced before the observers hear of it. The
    // result is none when the value reached the file (or was there already), else the problem
    // that kept it out (also handed to the problem handler): a refused value changes nothing,
    // one the file could not take stays in memory.
    std::optional<Problem> setObject(const PropertyList& value, std::string_view key);
    std::optional<Problem> removeObjectForKey(std::string_view key);

    // Changes the key's object in this domain in one step against every other write: edit gets
    // the stored object (none when absent) and changes it in place (none removes the key); it
    // runs under the domain's write lock, so it must not use the defaults. Nothing is written
    // when it returns false. The result is setObject's.
    using Edit = std::function<bool(std::optional<PropertyList>& object)>;
    std::optional<Problem> updateObject(std::string_view key, const Edit& edit);

    // Reads the file again when another process changed it and notifies the keys that changed.
    void synchronize();

    // Whole domains by name, as stored (no search list).
    std::optional<PropertyList::Dictionary> persistentDomainForName(std::string_view domainName) const;
    // One key of a named domain, without copying the domain.
    std::optional<PropertyList> persistentDomainObject(std::string_view domainName, std::string_view key) const;
    void setPersistentDomain(const PropertyList::Dictionary& domain, std::string_view domainName);
    void removePersistentDomainForName(std::string_view domainName);

    // The process's registration domain: consulted last, never stored.
    void registerDefaults(const PropertyList::Dictionary& defaults);

    // The handler runs synchronously on the writing thread after each write or removal of
    // the key in this domain (through any object of the domain), and after synchronize()
    // or a replaced domain changes it.
    [[nodiscard]] std::unique_ptr<Observation> observe(std::string key, ObservationHandler handler);

    // The file that holds a domain.
    static std::filesystem::path fileForDomain(std::string_view domainName);
    // Whether an unreadable file of the domain lies set aside beside its file, from this run or
    // an earlier one: the domain's settings were there once, even when it starts empty now.
    static bool hasSetAsideFile(std::string_view domainName);
    // The file of this object's domain, fixed when the process first used the domain.
    const std::filesystem::path& domainFile() const;

    // Objects come from standard(), global() and suite().
    explicit UserDefaults(std::shared_ptr<detail::DefaultsDomain> domain);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

private:
    void postDidChange() const;
    std::shared_ptr<detail::DefaultsDomain> domain_;
};

}  // namespace quillet
