/*
 * Carries out each keychain operation as a pass over the whole store: load() parses the items into
 * a vector, matches() or sameKey() picks among them, and save() writes the full list back. The
 * writing operations take the instance's mutex and then the WriteLock before loading, and keep
 * both until the save is done, so no other writer can slip in between and have its change
 * overwritten. Reading waits for no writer and relies on the atomic replacement to see either the
 * old file or the new one.
 */
#include "platform/security/file_keychain.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/codecs/base64.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"

namespace quillet {

namespace {

using json = nlohmann::json;

// save() writes this number and load() accepts no other, so raising it makes existing stores
// report errSecDecode unless load() learns to read both.
constexpr int kFormatVersion = 1;
// The lock has a file of its own because a save replaces the items file; a lock on the replaced
// file would not hold off a process that opens the new one.
constexpr const char* kLockFileName = ".lock";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Wipes a buffer that held secrets before it is freed.
template <typename Buffer>
void cleanse(Buffer& buffer) {
    // A plain memset before a free may be optimised away; OPENSSL_cleanse is not. It covers size()
    // bytes, so it has to run before clear() or a new assignment.
    if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.size());
}

// The service must be equal, while an unset optional accepts anything and
// KeychainSynchronizable::any passes both kinds. A query for "sync" without an account and with
// yes therefore selects all synchronizable items of that service. An item without a label does not
// match a query that names one.
bool matches(const KeychainQuery& query, const KeychainItem& item) {
    if (item.service != query.service) return false;
    if (query.account && item.account != *query.account) return false;
    if (query.synchronizable == KeychainSynchronizable::no && item.synchronizable) return false;
    if (query.synchronizable == KeychainSynchronizable::yes && !item.synchronizable) return false;
    if (query.accessible && item.accessible != *query.accessible) return false;
    if (query.label && item.label != query.label) return false;
    return true;
}

// Reads every item. A missing file is an empty store; anything unreadable as ours is damage.
OSStatus load(const std::filesystem::path& file, std::vector<KeychainItem>& items) {
    items.clear();
    std::error_code error;
    auto bytes = readFile(file, &error);
    // Only a missing file counts as empty. Treating other read errors the same way would let the
    // next add() replace a store that merely could not be read.
    if (!bytes) return error == std::errc::no_such_file_or_directory ? errSecSuccess : errSecIO;

    // The non-throwing parse: a parse error's text would quote the file.
    json document = json::parse(bytes->begin(), bytes->end(), nullptr, false);
    cleanse(*bytes);
    try {
        // The object test comes first because value() throws on other types; it also catches a
        // failed parse, which yields a discarded value. A missing version reads as 0 and is
        // refused.
        if (!document.is_object() || document.value("version", 0) != kFormatVersion) return errSecDecode;
        const json& list = document.at("items");
        if (!list.is_array()) return errSecDecode;
        for (const json& entry : list) {
            KeychainItem item;
            // at() throws for a missing key and get() for a wrong type, and both end in the catch
            // below. One bad entry fails the load instead of being skipped, since the next save()
            // would drop a skipped entry for good.
            item.service = entry.at("service").get<std::string>();
            item.account = entry.at("account").get<std::string>();
            item.synchronizable = entry.at("synchronizable").get<bool>();
            item.accessible = entry.at("accessible").get<std::string>();
            if (auto label = entry.find("label"); label != entry.end()) item.label = label->get<std::string>();
            auto data = base64Decoded(entry.at("data").get<std::string>());
            if (!data) return errSecDecode;
            item.data = std::move(*data);
            items.push_back(std::move(item));
        }
    } catch (const json::exception&) {
        items.clear();
        return errSecDecode;
    }
    return errSecSuccess;
}

// Call it with the WriteLock held and the complete list: what is not in items is gone afterwards.
// The order of the vector is kept in the file.
OSStatus save(const std::filesystem::path& file, const std::vector<KeychainItem>& items) {
    json list = json::array();
    for (const KeychainItem& item : items) {
        json entry = {{"service", item.service},
                      {"account", item.account},
                      {"synchronizable", item.synchronizable},
                      {"accessible", item.accessible},
                      {"data", base64Encoded(item.data)}};
        // An absent key stands for no label. A null would not do, because load() asks for a string
        // whenever the key is present.
        if (item.label) entry["label"] = *item.label;
        list.push_back(std::move(entry));
    }
    std::string text = json{{"version", kFormatVersion}, {"items", std::move(list)}}.dump(2);
    Bytes bytes(text.begin(), text.end());
    cleanse(text);
    const std::error_code error = atomicWrite(file, bytes, kFileMode);
    cleanse(bytes);
    return error ? errSecIO : errSecSuccess;
}

// Makes the folder (only the user may enter it) and holds the cross-process lock while alive;
// taking it clears what killed writers left.
class WriteLock {
public:
    // A constructor cannot return a status, so failure leaves fd_ at -1 and callers must check
    // held() before touching the store. Otherwise it waits until other holders let go.
    explicit WriteLock(const std::filesystem::path& folder) {
        if (createDirectories(folder, kFolderMode)) return;
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return;
        // An existing folder may have a wider mode, such as 0755, and is narrowed to 0700 here.
        // The mask drops the file-type bits that st_mode also carries.
        if ((st.st_mode & 07777) != kFolderMode && ::chmod(folder.c_str(), kFolderMode) != 0) return;
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile; an inherited copy
        // would hold the lock after this one is closed.
        fd_ = ::open((folder / kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            // A signal merely interrupts the wait, so it is retried; other errors give up, and
            // resetting fd_ stops the destructor from closing the descriptor again.
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
        // Every writer holds this lock, so a temporary file left now is one whose writer died;
        // each holds every item, and nothing else would ever remove it.
        removeAbandonedTemporaryFiles(folder / FileKeychain::itemsFileName, true);
    }
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Readers take no lock; they clear what killed writers left only when no writer is at work.
void removeAbandonedTemporaryFilesIfIdle(const std::filesystem::path& folder) {
    // Without O_CREAT a read creates nothing: if no writer has made the lock file yet, there is
    // nothing to clear.
    const int fd = ::open((folder / kLockFileName).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    // LOCK_NB makes a busy lock fail at once instead of delaying the reader. Holding it during the
    // removal keeps a new writer from creating a temporary file that would be deleted under it.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        removeAbandonedTemporaryFiles(folder / FileKeychain::itemsFileName, true);
    }
    ::close(fd);
}

// Label, accessibility and data are not part of the key, so an add() that differs in those alone
// is a duplicate.
bool sameKey(const KeychainItem& a, const KeychainItem& b) {
    return a.service == b.service && a.account == b.account && a.synchronizable == b.synchronizable;
}

}  // namespace

FileKeychain::FileKeychain() = default;

FileKeychain::FileKeychain(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileKeychain::defaultFolder() {
    return FileManager::defaultManager().url(SearchPathDirectory::applicationSupport) /
           (std::string(kBundleIdentifier) + ".keychain");
}

std::filesystem::path FileKeychain::folder() const { return folder_ ? *folder_ : defaultFolder(); }

std::optional<std::filesystem::path> FileKeychain::storeFile() const { return folder() / itemsFileName; }

OSStatus FileKeychain::copyMatching(const KeychainQuery& query, KeychainResult& result) {
    result = {};
    std::lock_guard lock(mutex_);
    // Resolved once per call, so that cleaning and loading use the same folder even if the default
    // changes meanwhile.
    const auto dir = folder();
    removeAbandonedTemporaryFilesIfIdle(dir);
    std::vector<KeychainItem> items;
    if (OSStatus status = load(dir / itemsFileName, items); status != errSecSuccess) return status;

    const bool all = query.matchLimit == KeychainMatchLimit::all;
    bool found = false;
    for (KeychainItem& item : items) {
        if (!matches(query, item)) continue;
        found = true;
        // Must come before the move below, which empties the item. Only the first match fills
        // result.data, even when all are asked for.
        if (query.returnData && !result.data) result.data = item.data;
        // With a limit of all, items are returned without returnAttributes too, because
        // result.data has room for one secret.
        if (query.returnAttributes || all) {
            KeychainItem match = std::move(item);
            if (!query.returnData) {
                cleanse(match.data);
                match.data.clear();
            }
            result.items.push_back(std::move(match));
        }
        if (!all) break;
    }
    for (KeychainItem& item : items) cleanse(item.data);
    return found ? errSecSuccess : errSecItemNotFound;
}

// An item is stored as synchronizable or not, so "any" makes sense in a search but not here. A
// missing account becomes the empty string, and missing accessibility becomes
// kSecAttrAccessibleWhenUnlocked.
OSStatus FileKeychain::add(const KeychainQuery& query) {
    if (query.synchronizable == KeychainSynchronizable::any) return errSecParam;
    if (query.accessible && !isKnownAccessibility(*query.accessible)) return errSecParam;

    KeychainItem item;
    item.service = query.service;
    item.account = query.account.value_or("");
    item.synchronizable = query.synchronizable == KeychainSynchronizable::yes;
    item.accessible = query.accessible.value_or(kSecAttrAccessibleWhenUnlocked);
    item.label = query.label;
    item.data = query.data.value_or(Bytes{});

    std::lock_guard lock(mutex_);
    const auto dir = folder();
    WriteLock writeLock(dir);
    if (!writeLock.held()) return errSecIO;
    std::vector<KeychainItem> items;
    if (OSStatus status = load(dir / itemsFileName, items); status != errSecSuccess) return status;
    // Checked under the write lock, so two processes adding the same key cannot both find it free.
    if (std::any_of(items.begin(), items.end(), [&](const auto& i) { return sameKey(i, item); })) {
        return errSecDuplicateItem;
    }
    items.push_back(std::move(item));
    const OSStatus status = save(dir / itemsFileName, items);
    for (KeychainItem& i : items) cleanse(i.data);
    return status;
}

// Changes all matches, leaving unset attributes as they are. Service, account and synchronizable
// are not touched, so an update cannot produce two items with the same key.
OSStatus FileKeychain::update(const KeychainQuery& query, const KeychainAttributes& attributes) {
    if (attributes.accessible && !isKnownAccessibility(*attributes.accessible)) return errSecParam;

    std::lock_guard lock(mutex_);
    const auto dir = folder();
    WriteLock writeLock(dir);
    if (!writeLock.held()) return errSecIO;
    std::vector<KeychainItem> items;
    if (OSStatus status = load(dir / itemsFileName, items); status != errSecSuccess) return status;
    bool found = false;
    for (KeychainItem& item : items) {
        if (!matches(query, item)) continue;
        found = true;
        if (attributes.data) {
            // Wiped first because the assignment may free the old buffer or overwrite just part of
            // it.
            cleanse(item.data);
            item.data = *attributes.data;
        }
        if (attributes.label) item.label = attributes.label;
        if (attributes.accessible) item.accessible = *attributes.accessible;
    }
    const OSStatus status = found ? save(dir / itemsFileName, items) : errSecItemNotFound;
    for (KeychainItem& i : items) cleanse(i.data);
    return status;
}

OSStatus FileKeychain::remove(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    const auto dir = folder();
    WriteLock writeLock(dir);
    if (!writeLock.held()) return errSecIO;
    std::vector<KeychainItem> items;
    if (OSStatus status = load(dir / itemsFileName, items); status != errSecSuccess) return status;
    // The partition keeps the survivors in their stored order and moves the matches, whole, to the
    // end. std::remove_if would leave unspecified values there, and the secrets could not be wiped
    // before erase().
    const auto kept =
        std::stable_partition(items.begin(), items.end(), [&](const auto& i) { return !matches(query, i); });
    const bool found = kept != items.end();
    for (auto it = kept; it != items.end(); ++it) cleanse(it->data);
    items.erase(kept, items.end());
    const OSStatus status = found ? save(dir / itemsFileName, items) : errSecItemNotFound;
    for (KeychainItem& i : items) cleanse(i.data);
    return status;
}

}  // namespace quillet
