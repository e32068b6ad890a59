/*
 * Keeps preferences in one property-list file per domain, with a copy in memory that answers
 * reads. A UserDefaults object is a thin handle on a DefaultsDomain, and domainNamed gives
 * writable handles of one name the same domain. The first access loads the file; a change edits
 * memory, replaces the file and then calls the key's observers, while synchronize takes in what
 * other processes wrote. Lookups fall back from the handle's own domain to the global one and then
 * to registered defaults. Trouble with files or values goes to the installed problem handler.
 */
#include "platform/system/user_defaults.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "foundation/test_helper.h"
#include "platform/cloud/cloud_device.h"
#include "platform/concurrency/clock.h"
#include "platform/system/bundle.h"
#include "platform/system/device_facts.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/ns_notification_center.h"

namespace quillet {

namespace detail {
// Shared by the domain's list, the caller's Observation and the copy notify works on, so it can
// outlive its removal from the list. The flag is atomic because notify reads it without holding
// observersMutex_.
struct DefaultsObserverEntry {
    std::string key;
    UserDefaults::ObservationHandler handler;
    std::atomic<bool> active{true};
};
}  // namespace detail

namespace {

using Problem = UserDefaults::Problem;

// Problems wait here until the program installs a handler.
class ProblemSink {
public:
    static ProblemSink& shared() {
        static ProblemSink sink;
        return sink;
    }

    // Copies the handler under the lock and calls it after release, so a handler may itself cause
    // another report without deadlock.
    void report(Problem problem) {
        std::function<void(const Problem&)> handler;
        {
            std::lock_guard lock(mutex_);
            if (!handler_) {
                pending_.push_back(std::move(problem));
                return;
            }
            handler = handler_;
        }
        handler(problem);
    }

    // Installing the handler and taking the queue are one locked step, so no problem is lost
    // between them. The queued ones are then delivered in order of arrival, outside the lock. An
    // empty handler leaves the queue alone, and later problems collect there again.
    void setHandler(std::function<void(const Problem&)> handler) {
        std::vector<Problem> pending;
        {
            std::lock_guard lock(mutex_);
            handler_ = handler;
            if (handler_) pending.swap(pending_);
        }
        for (const auto& p : pending) handler(p);
    }

private:
    std::mutex mutex_;
    std::function<void(const Problem&)> handler_;
    std::vector<Problem> pending_;
};

void report(std::optional<Problem> problem) {
    if (problem) ProblemSink::shared().report(std::move(*problem));
}

// Identifies one version of a file: every atomic replacement makes a new inode.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNanos = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A failed stat gives the default stamp with exists false, so two looks at a missing file compare
// equal. The change time becomes one count of nanoseconds: 5 s and 7 ns make 5000000007.
FileStamp stampOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_size,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::string timeStamp() {
    const auto seconds = static_cast<std::time_t>(Clock::secondsSince1970());
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

// The name becomes a file name, so it must not hold a slash, which would lead to another folder,
// or a NUL, which would cut the path short. Setting a file aside lengthens the name: 200 bytes
// plus 12 for ".unreadable-", 15 for the time, up to 4 for "-999" and 6 for ".plist" make 237.
bool isDomainName(std::string_view name) {
    return !name.empty() && name.size() <= 200 && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

struct Change {
    std::string key;
    std::optional<PropertyList> oldValue;
    std::optional<PropertyList> newValue;
};

// Removed and altered keys come first, then added ones; equal values are left out. From {a: 1, b:
// 2} to {b: 3, c: 4} it yields a going from 1 to none, b from 2 to 3, and c from none to 4.
std::vector<Change> diff(const PropertyList::Dictionary& before, const PropertyList::Dictionary& after) {
    std::vector<Change> changes;
    for (const auto& [key, value] : before) {
        auto it = after.find(key);
        if (it == after.end()) {
            changes.push_back({key, value, std::nullopt});
        } else if (!(it->second == value)) {
            changes.push_back({key, value, it->second});
        }
    }
    for (const auto& [key, value] : after) {
        if (!before.contains(key)) changes.push_back({key, std::nullopt, value});
    }
    return changes;
}

// Holds registered defaults in memory for the whole process; they are not written to a file.
// Adding again overrides the keys named and leaves the others.
class RegistrationDomain {
public:
    static RegistrationDomain& shared() {
        static RegistrationDomain domain;
        return domain;
    }
    void add(const PropertyList::Dictionary& defaults) {
        std::lock_guard lock(mutex_);
        for (const auto& [k, v] : defaults) values_.insert_or_assign(k, v);
    }
    std::optional<PropertyList> get(std::string_view key) {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::mutex mutex_;
    PropertyList::Dictionary values_;
};

}  // namespace

namespace detail {

// One domain of the process, shared by every UserDefaults object that names it.
class DefaultsDomain {
public:
    using Entry = DefaultsObserverEntry;

    explicit DefaultsDomain(std::string name, bool readOnly = false)
        : name_(std::move(name)), path_(UserDefaults::fileForDomain(name_)), readOnly_(readOnly) {}
    DefaultsDomain(std::string name, std::filesystem::path path, bool readOnly)
        : name_(std::move(name)), path_(std::move(path)), readOnly_(readOnly) {}

    const std::string& name() const { return name_; }
    const std::filesystem::path& path() const { return path_; }

    std::optional<PropertyList> get(std::string_view key) {
        ensureLoaded();
        std::shared_lock lock(stateMutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }

    PropertyList::Dictionary snapshot() {
        ensureLoaded();
        std::shared_lock lock(stateMutex_);
        return values_;
    }

    // None as the value removes the key. The edit answers true even for an equal value, so
    // observers are called then too, although the file is rewritten only if it lags behind memory.
    std::optional<Problem> set(std::string_view key, std::optional<PropertyList> value) {
        return update(key, [&](std::optional<PropertyList>& stored) {
            stored = std::move(value);
            return true;
        });
    }

    // Reads, edits and writes the key as one step: writers hold the file lock throughout, so
    // memory and file change in one order and no write lands between the read and the write.
    std::optional<Problem> update(std::string_view key, const UserDefaults::Edit& edit) {
        ensureLoaded();
        if (readOnly_) return Problem{Problem::Kind::readOnlyDomain, name_, path_, {}, "the domain is read-only"};
        std::optional<PropertyList> old;
        std::optional<PropertyList> value;
        std::optional<Problem> problem;  // a new problem, for the handler
        std::optional<Problem> outcome;  // why the value did not reach the file, for the caller
        bool refused = false;
        {
            std::lock_guard fileLock(fileMutex_);
            {
                std::shared_lock lock(stateMutex_);
                auto it = values_.find(key);
                if (it != values_.end()) old = it->second;
            }
            value = old;
            // The edit works on a copy while fileMutex_ is held but stateMutex_ is not: it may
            // read this domain, yet must not write to or synchronize it, which would lock
            // fileMutex_ again. When it answers false, nothing is stored, reported or observed.
            if (!edit(value)) return std::nullopt;
            // Tried out as XML before memory changes, so that one bad value cannot keep the whole
            // domain from being serialized later. A removal needs no check.
            if (value &&
                !PropertyListSerialization::propertyList(*value, PropertyListSerialization::PropertyListFormat::xml)) {
                refused = true;
                problem = Problem{Problem::Kind::invalidValue,
                                  name_,
                                  path_,
                                  {},
                                  "the value of \"" + std::string(key) + "\" cannot be stored in a property list"};
            } else {
                std::optional<Bytes> bytes;
                {
                    std::unique_lock lock(stateMutex_);
                    auto it = values_.find(key);
                    // The entry is looked up anew under the exclusive lock; fileMutex_ kept other
                    // writers out, so it still matches old. With no new value, the two differ only
                    // if old held one, so erase gets a valid iterator.
                    if (old != value) {
                        if (value) {
                            values_.insert_or_assign(std::string(key), *value);
                        } else {
                            values_.erase(it);
                        }
                        bytes = serializedLocked();
                    } else if (fileBehind_) {
                        bytes = serializedLocked();  // an earlier write of this value failed
                    }
                }
                // The disk write comes after stateMutex_ is released, so readers need not wait for
                // it. With persistDisabled_ set, writeLocked does nothing; the caller learns that
                // from outcome, while the handler is not told again.
                if (bytes) {
                    writeLocked(*bytes, problem);
                    if (persistDisabled_) {
                        outcome = Problem{Problem::Kind::unwritableFile,
                                          name_,
                                          path_,
                                          {},
                                          "the file could not be read or set aside, so changes stay in memory"};
                    }
                }
            }
            if (problem) outcome = problem;
        }
        // Both locks are released by now, so the handler and the observers may use this domain
        // again. A value whose file write failed is still in memory, hence observers are called
        // for it as well.
        report(std::move(problem));
        if (refused) return outcome;
        notify({std::string(key), std::move(old), std::move(value)});
        return outcome;
    }

    // Checks the new dictionary as a whole before locking, so a refusal leaves memory and file as
    // they were. Otherwise the file is written even when nothing differs, but observers hear just
    // of the keys that diff finds.
    void replace(PropertyList::Dictionary values) {
        ensureLoaded();
        if (!PropertyListSerialization::propertyList(PropertyList(values),
                                                     PropertyListSerialization::PropertyListFormat::xml)) {
            report(Problem{Problem::Kind::invalidValue,
                           name_,
                           path_,
                           {},
                           "the domain holds a value that cannot be stored in a property list"});
            return;
        }
        std::vector<Change> changes;
        std::optional<Problem> problem;
        {
            std::lock_guard fileLock(fileMutex_);
            std::optional<Bytes> bytes;
            {
                std::unique_lock lock(stateMutex_);
                changes = diff(values_, values);
                values_ = std::move(values);
                bytes = serializedLocked();
            }
            if (bytes) writeLocked(*bytes, problem);
        }
        report(std::move(problem));
        for (auto& c : changes) notify(std::move(c));
    }

    void synchronize() {
        ensureLoaded();
        if (readOnly_) return;  // read once, as it stood when opened
        std::vector<Change> changes;
        std::optional<Problem> problem;
        {
            std::lock_guard fileLock(fileMutex_);
            // The stamp is taken before reading, so a replacement during the read leaves an older
            // stamp behind and the next call reads again.
            const FileStamp now = stampOf(path_);
            if (now == stamp_) return;
            // A missing file counts as an empty domain: keys held in memory are dropped and their
            // observers get none as the new value. An empty optional is reserved for a file that
            // exists but cannot be used.
            std::optional<PropertyList::Dictionary> fresh = PropertyList::Dictionary{};
            if (now.exists) fresh = readDomainFile();
            if (fresh) {
                std::unique_lock lock(stateMutex_);
                changes = diff(values_, *fresh);
                values_ = std::move(*fresh);
                stamp_ = now;
            } else {
                // Another process left a file we cannot read: keep what we have and write it back.
                problem = setAsideLocked(loadError_);
                std::optional<Bytes> bytes;
                {
                    std::shared_lock lock(stateMutex_);
                    bytes = serializedLocked();
                }
                if (bytes) writeLocked(*bytes, problem);
                stamp_ = stampOf(path_);
            }
        }
        report(std::move(problem));
        for (auto& c : changes) notify(std::move(c));
    }

    std::shared_ptr<Entry> addObserver(std::string key, UserDefaults::ObservationHandler handler) {
        auto entry = std::make_shared<Entry>();
        entry->key = std::move(key);
        entry->handler = std::move(handler);
        std::lock_guard lock(observersMutex_);
        observers_[entry->key].push_back(entry);
        return entry;
    }

    // Clearing the flag first stops a notify that has already copied the list from starting this
    // handler. It does not wait for a handler that is running on another thread.
    void removeObserver(const std::shared_ptr<Entry>& entry) {
        entry->active.store(false);
        std::lock_guard lock(observersMutex_);
        auto it = observers_.find(entry->key);
        if (it == observers_.end()) return;
        std::erase(it->second, entry);
        if (it->second.empty()) observers_.erase(it);
    }

private:
    // call_once makes concurrent first readers wait, so values_ can be filled without stateMutex_.
    // The report comes after it because a handler that reads this domain would otherwise enter
    // call_once again and deadlock.
    void ensureLoaded() {
        std::optional<Problem> problem;
        std::call_once(loaded_, [&] {
            std::lock_guard fileLock(fileMutex_);
            if (!readOnly_) removeAbandonedTemporaryFiles(path_);
            stamp_ = stampOf(path_);
            std::error_code ec;
            if (!stamp_.exists && !std::filesystem::exists(path_, ec)) return;  // a new domain
            if (auto loaded = readDomainFile()) {
                values_ = std::move(*loaded);
                return;
            }
            if (readOnly_) return;  // another application's file: left as it is, read as empty
            problem = setAsideLocked(loadError_);
            stamp_ = stampOf(path_);
        });
        report(std::move(problem));
    }

    // The file's dictionary, or none with loadError_ set.
    std::optional<PropertyList::Dictionary> readDomainFile() {
        std::error_code ec;
        auto bytes = readFile(path_, &ec);
        if (!bytes) {
            loadError_ = ec.message();
            return std::nullopt;
        }
        try {
            PropertyList plist = PropertyListSerialization::propertyList(*bytes);
            if (auto* dict = plist.getIf<PropertyList::Dictionary>()) return *dict;
            loadError_ = "the property list is not a dictionary";
        } catch (const PropertyListError& e) {
            loadError_ = e.what();
        }
        return std::nullopt;
    }

    // Moves an unreadable file out of the way so that the next write cannot destroy it.
    Problem setAsideLocked(const std::string& reason) {
        Problem problem{Problem::Kind::unreadableFile, name_, path_, {}, reason};
        const std::string stem = name_ + ".unreadable-" + timeStamp();
        SetAsideRequest request;
        request.file = path_;
        // Attempt 0 offers the stem with ".plist", attempt 3 the stem with "-3.plist", and attempt
        // 1000 ends the search with none. hasSetAsideFile recognizes these names by their prefix
        // and ending, so the two must change together.
        request.candidate = [&](int attempt) -> std::optional<std::filesystem::path> {
            if (attempt >= 1000) return std::nullopt;
            return path_.parent_path() /
                   (attempt == 0 ? stem + ".plist" : stem + "-" + std::to_string(attempt) + ".plist");
        };
        try {
            // Nothing moves when the file went away meanwhile; there is then nothing to keep.
            const SetAsideResult result = setAsideFile(request);
            if (!result.moved.empty()) problem.setAsidePath = result.location;
        } catch (const std::exception& error) {
            // It cannot be moved, so it must not be overwritten either: keep the domain in memory.
            persistDisabled_ = true;
            const auto* filesystem = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
            problem.reason += "; it could not be set aside (" +
                              (filesystem ? filesystem->code().message() : std::string(error.what())) +
                              "), so changes stay in memory";
        }
        return problem;
    }

    std::optional<Bytes> serializedLocked() const {
        try {
            return PropertyListSerialization::data(PropertyList(values_));
        } catch (const PropertyListError&) {
            return std::nullopt;  // refused earlier; the values are checked before they get in
        }
    }

    // The caller holds fileMutex_. Folder and file are open to the owner alone (0700 and 0600). A
    // failure sets fileBehind_, so that a later write of the same value tries again, and keeps a
    // problem already found. After success the new stamp stops synchronize from taking this write
    // for another process's.
    void writeLocked(const Bytes& bytes, std::optional<Problem>& problem) {
        if (persistDisabled_) return;
        std::error_code ec = createDirectories(path_.parent_path(), 0700);
        if (!ec) ec = atomicWrite(path_, bytes, 0600);
        fileBehind_ = static_cast<bool>(ec);
        if (ec) {
            if (!problem) problem = Problem{Problem::Kind::unwritableFile, name_, path_, {}, ec.message()};
            return;
        }
        stamp_ = stampOf(path_);
    }

    // Calls handlers from a copy of the list with no lock held, so a handler may add or remove
    // observers. The flag is checked just before each call: if the first handler removes the
    // second, the second is skipped.
    void notify(Change change) {
        std::vector<std::shared_ptr<Entry>> entries;
        {
            std::lock_guard lock(observersMutex_);
            auto it = observers_.find(change.key);
            if (it == observers_.end()) return;
            entries = it->second;
        }
        for (const auto& e : entries) {
            if (e->active.load()) e->handler(change.oldValue, change.newValue);
        }
    }

    const std::string name_;
    const std::filesystem::path path_;
    const bool readOnly_;

    std::once_flag loaded_;
    // Readers take only stateMutex_; every change takes fileMutex_ first, then stateMutex_.
    std::mutex fileMutex_;  // the file and what we know of it: stamp_, persistDisabled_, fileBehind_, loadError_
    std::shared_mutex stateMutex_;
    PropertyList::Dictionary values_;
    FileStamp stamp_;
    bool persistDisabled_ = false;
    bool fileBehind_ = false;  // the last write failed: the file lacks what memory holds
    std::string loadError_;

    std::mutex observersMutex_;
    std::map<std::string, std::vector<std::shared_ptr<Entry>>, std::less<>> observers_;
};

}  // namespace detail

namespace {

// One object per name means one fileMutex_ for the process's writers of that file. Domains stay in
// the map once made, and no file is read while the map is locked, as loading waits for the first
// access.
std::shared_ptr<detail::DefaultsDomain> domainNamed(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<detail::DefaultsDomain>, std::less<>> domains;
    std::lock_guard lock(mutex);
    auto it = domains.find(name);
    if (it != domains.end()) return it->second;
    auto domain = std::make_shared<detail::DefaultsDomain>(std::string(name));
    domains.emplace(std::string(name), domain);
    return domain;
}

}  // namespace

UserDefaults::Observation::Observation(std::shared_ptr<detail::DefaultsDomain> domain,
                                       std::shared_ptr<detail::DefaultsObserverEntry> entry)
    : domain_(std::move(domain)), entry_(std::move(entry)) {}

UserDefaults::Observation::~Observation() { invalidate(); }

void UserDefaults::Observation::invalidate() {
    if (!entry_) return;
    domain_->removeObserver(entry_);
    entry_.reset();
}

UserDefaults::UserDefaults(std::shared_ptr<detail::DefaultsDomain> domain) : domain_(std::move(domain)) {}

// Test runs get a domain with ".test" appended, so they leave the user's own file alone. The
// choice is made once, at the first call.
UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(
        domainNamed(std::string(kBundleIdentifier) + (TestHelper::isRunningTests() ? ".test" : "")));
    return defaults;
}

UserDefaults& UserDefaults::global() {
    static UserDefaults defaults(domainNamed(NSGlobalDomain));
    return defaults;
}

// Null for an unusable name or the global domain. A read-only suite gets a private domain that
// loads at its first read and then keeps those values, since synchronize changes nothing in it;
// writable handles of one name share their values.
std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view suiteName, Access access) {
    if (!isDomainName(suiteName) || suiteName == NSGlobalDomain) return nullptr;
    if (access == Access::readOnly) {
        // A domain of its own, apart from the shared ones: it reads the file as it stands now.
        return std::make_shared<UserDefaults>(std::make_shared<detail::DefaultsDomain>(std::string(suiteName), true));
    }
    return std::make_shared<UserDefaults>(domainNamed(suiteName));
}

// The current device needs no backend and takes the read-only path above. For another one the
// result is null when the name is unusable, no backend is installed or the backend gives no
// folder.
std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view suiteName, const CloudDevice& device) {
    if (device.isCurrent()) return suite(suiteName, Access::readOnly);
    if (!isDomainName(suiteName)) return nullptr;
    auto machines = OtherMachinesBackend::installed();
    auto folder = machines ? machines->defaultsFolder(device) : std::nullopt;
    if (!folder) return nullptr;
    return std::make_shared<UserDefaults>(std::make_shared<detail::DefaultsDomain>(
        std::string(suiteName), *folder / (std::string(suiteName) + ".plist"), true));
}

void UserDefaults::setProblemHandler(std::function<void(const Problem&)> handler) {
    ProblemSink::shared().setHandler(std::move(handler));
}

const std::string& UserDefaults::domainName() const { return domain_->name(); }

const std::filesystem::path& UserDefaults::domainFile() const { return domain_->path(); }

std::filesystem::path UserDefaults::fileForDomain(std::string_view domainName) {
    return FileManager::defaultManager().url(SearchPathDirectory::configuration) / kBundleIdentifier / "defaults" /
           (std::string(domainName) + ".plist");
}

bool UserDefaults::hasSetAsideFile(std::string_view domainName) {
    if (!isDomainName(domainName)) return false;
    const std::filesystem::path file = fileForDomain(domainName);
    const std::string prefix = std::string(domainName) + ".unreadable-";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".plist")) return true;
    }
    return false;
}

// The first domain that has the key wins: own, then global, then registered. With 1 registered, 2
// in the global domain and nothing here, the answer is 2. The global handle skips the second step,
// which would repeat the first.
std::optional<PropertyList> UserDefaults::objectForKey(std::string_view key) const {
    if (auto v = domain_->get(key)) return v;
    if (domain_->name() != NSGlobalDomain) {
        if (auto v = global().domain_->get(key)) return v;
    }
    return RegistrationDomain::shared().get(key);
}

// The nearest value decides, as in the other typed getters: if it does not yield the type asked
// for, the answer is none and the outer domains are not tried.
std::optional<bool> UserDefaults::boolForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? v->as<bool>() : std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integerForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? v->as<std::int64_t>() : std::nullopt;
}

std::optional<double> UserDefaults::doubleForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? v->as<double>() : std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? v->as<std::string>() : std::nullopt;
}

std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? v->as<Bytes>() : std::nullopt;
}

std::optional<PropertyList::Array> UserDefaults::arrayForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? v->as<PropertyList::Array>() : std::nullopt;
}

std::optional<PropertyList::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? v->as<PropertyList::Dictionary>() : std::nullopt;
}

// All or nothing: ["a", 1] gives none rather than a shortened list, while an empty array gives an
// empty vector.
std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(std::string_view key) const {
    auto array = arrayForKey(key);
    if (!array) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(array->size());
    for (const auto& e : *array) {
        auto* s = e.getIf<std::string>();
        if (!s) return std::nullopt;
        out.push_back(*s);
    }
    return out;
}

namespace {

// A write that a problem kept out of memory as well changed nothing.
bool wasWritten(const std::optional<UserDefaults::Problem>& problem) {
    // An unwritable file still counts as written, because memory already holds the new value and
    // readers see it.
    return !problem || (problem->kind != UserDefaults::Problem::Kind::invalidValue &&
                        problem->kind != UserDefaults::Problem::Kind::readOnlyDomain);
}

}  // namespace

void UserDefaults::postDidChange() const {
    NSNotificationCenter::defaultCenter().post(NSUserDefaultsDidChangeNotification, this);
}

std::optional<UserDefaults::Problem> UserDefaults::setObject(const PropertyList& value, std::string_view key) {
    auto problem = domain_->set(key, value);
    if (wasWritten(problem)) postDidChange();
    return problem;
}

std::optional<UserDefaults::Problem> UserDefaults::removeObjectForKey(std::string_view key) {
    auto problem = domain_->set(key, std::nullopt);
    if (wasWritten(problem)) postDidChange();
    return problem;
}

// The domain returns no problem both for a stored edit and for a declined one, so the edit's
// answer is kept here to tell them apart. It stays false when a read-only domain refuses without
// calling the edit.
std::optional<UserDefaults::Problem> UserDefaults::updateObject(std::string_view key, const Edit& edit) {
    bool edited = false;
    auto problem = domain_->update(key, [&](std::optional<PropertyList>& object) {
        edited = edit(object);
        return edited;
    });
    if (edited && wasWritten(problem)) postDidChange();
    return problem;
}

void UserDefaults::synchronize() { domain_->synchronize(); }

std::optional<PropertyList::Dictionary> UserDefaults::persistentDomainForName(std::string_view domainName) const {
    if (!isDomainName(domainName)) return std::nullopt;
    auto values = domainNamed(domainName)->snapshot();
    if (values.empty()) return std::nullopt;
    return values;
}

std::optional<PropertyList> UserDefaults::persistentDomainObject(std::string_view domainName,
                                                                 std::string_view key) const {
    if (!isDomainName(domainName)) return std::nullopt;
    // The handle's own domain goes first because a read-only suite's values can differ from those
    // of the shared domain with the same name.
    if (domainName == domain_->name()) return domain_->get(key);
    return domainNamed(domainName)->get(key);
}

void UserDefaults::setPersistentDomain(const PropertyList::Dictionary& domain, std::string_view domainName) {
    if (!isDomainName(domainName)) return;
    domainNamed(domainName)->replace(domain);
    postDidChange();
}

// Leaves a file holding an empty dictionary instead of deleting it; observers of the former keys
// get none as the new value.
void UserDefaults::removePersistentDomainForName(std::string_view domainName) { setPersistentDomain({}, domainName); }

void UserDefaults::registerDefaults(const PropertyList::Dictionary& defaults) {
    RegistrationDomain::shared().add(defaults);
}

// Watches this handle's domain alone: changes in the domains objectForKey falls back to do not
// reach the handler. Handlers run on the thread that made the change. Dropping the returned object
// ends the observation.
std::unique_ptr<UserDefaults::Observation> UserDefaults::observe(std::string key, ObservationHandler handler) {
    auto entry = domain_->addObserver(std::move(key), std::move(handler));
    return std::unique_ptr<Observation>(new Observation(domain_, std::move(entry)));
}

}  // namespace quillet
