/*
 * Runs the file-backed keychain against real files in a temporary directory, then the SecItem
 * functions that sit in front of it, and finally the random source. The first fixture hands the
 * keychain its folder directly, so its tests can inspect modes, leftovers and damaged contents on
 * disk. The second points QUILLET_HOME at a temporary directory, so that the default folder, or a
 * backend installed in its place, receives the calls. The small query builders at the top feed
 * both fixtures.
 */
#include "platform/security/file_keychain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "foundation/installed.h"
#include "platform/security/sec_random.h"
#include "platform/system/files.h"
#include "support/test_env.h"

namespace quillet {
namespace {

Bytes secret(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Builds a query for add(). It sets synchronizable to yes or no and not to any, which add()
// refuses.
KeychainQuery item(std::string service, std::string account, std::string_view data, bool synchronizable = false) {
    KeychainQuery q;
    q.service = std::move(service);
    q.account = std::move(account);
    q.data = secret(data);
    q.synchronizable = synchronizable ? KeychainSynchronizable::yes : KeychainSynchronizable::no;
    return q;
}

// Builds a lookup that asks for the secret and leaves the match limit at its default of one item.
// Without an account it matches all accounts of the service, and unless told otherwise it passes
// over synchronizable items.
KeychainQuery search(std::string service, std::optional<std::string> account = std::nullopt,
                     KeychainSynchronizable synchronizable = KeychainSynchronizable::no) {
    KeychainQuery q;
    q.service = std::move(service);
    q.account = std::move(account);
    q.synchronizable = synchronizable;
    q.returnData = true;
    return q;
}

// Drops the file-type bits so the result compares directly with values such as 0700. If stat
// fails, the check records it and the zeroed struct yields 0.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Nothing here creates the keychain folder, so tests start without a store and the first write has
// to make it.
class FileKeychainTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return dir.path() / "keychain"; }
    std::filesystem::path file() const { return folder() / FileKeychain::itemsFileName; }
    testing::TempDir dir;
    // Has to be declared after dir: members are initialised in order, and folder() reads dir.
    FileKeychain keychain{folder()};
};

TEST_F(FileKeychainTest, AddedItemsAreFoundByServiceAndAccount) {
    EXPECT_EQ(keychain.add(item("db", "passphrase", "hunter2")), errSecSuccess);
    KeychainResult result;
    EXPECT_EQ(keychain.copyMatching(search("db", "passphrase"), result), errSecSuccess);
    EXPECT_EQ(result.data, secret("hunter2"));
    // With a limit of one and no request for attributes, the answer is in data alone.
    EXPECT_TRUE(result.items.empty());

    EXPECT_EQ(keychain.copyMatching(search("db", "other"), result), errSecItemNotFound);
    // The same result object held "hunter2" a moment ago; a failed search has to clear it and not
    // leave the old secret behind.
    EXPECT_FALSE(result.data);
    EXPECT_EQ(keychain.copyMatching(search("sync"), result), errSecItemNotFound);
}

TEST_F(FileKeychainTest, MissingItemsAreReportedByEveryOperation) {
    KeychainResult result;
    // No items file exists yet. That counts as an empty store, so the answer is "not found" and
    // not an I/O error.
    EXPECT_EQ(keychain.copyMatching(search("db"), result), errSecItemNotFound);
    EXPECT_EQ(keychain.update(search("db"), {.data = secret("x")}), errSecItemNotFound);
    EXPECT_EQ(keychain.remove(search("db")), errSecItemNotFound);
}

TEST_F(FileKeychainTest, ItemsAreKeyedByServiceAccountAndSynchronizable) {
    ASSERT_EQ(keychain.add(item("sync", "key", "a")), errSecSuccess);
    EXPECT_EQ(keychain.add(item("sync", "key", "b")), errSecDuplicateItem);
    // Same service and account as the first item; the synchronizable flag alone makes it a
    // different key.
    EXPECT_EQ(keychain.add(item("sync", "key", "c", true)), errSecSuccess);
    EXPECT_EQ(keychain.add(item("sync", "key2", "d")), errSecSuccess);
    EXPECT_EQ(keychain.add(item("other", "key", "e")), errSecSuccess);

    KeychainResult result;
    // The search skips synchronizable items, so "c" cannot be the answer and the check is between
    // "a" and the refused "b".
    ASSERT_EQ(keychain.copyMatching(search("sync", "key"), result), errSecSuccess);
    EXPECT_EQ(result.data, secret("a"));  // the duplicate did not replace it
}

TEST_F(FileKeychainTest, SynchronizableSelectsWhichItemsMatch) {
    ASSERT_EQ(keychain.add(item("sync", "local", "l")), errSecSuccess);
    ASSERT_EQ(keychain.add(item("sync", "shared", "s", true)), errSecSuccess);
    struct Case {
        KeychainSynchronizable synchronizable;
        std::vector<std::string> accounts;
    };
    const Case cases[] = {
        {KeychainSynchronizable::no, {"local"}},
        {KeychainSynchronizable::yes, {"shared"}},
        {KeychainSynchronizable::any, {"local", "shared"}},
    };
    for (const Case& c : cases) {
        KeychainQuery q = search("sync", std::nullopt, c.synchronizable);
        q.matchLimit = KeychainMatchLimit::all;
        q.returnAttributes = true;
        KeychainResult result;
        ASSERT_EQ(keychain.copyMatching(q, result), errSecSuccess);
        // Compared as an ordered list: add() appends and the file keeps the order, so any must
        // give "local" before "shared".
        std::vector<std::string> accounts;
        for (const KeychainItem& i : result.items) accounts.push_back(i.account);
        EXPECT_EQ(accounts, c.accounts) << static_cast<int>(c.synchronizable);
    }
}

TEST_F(FileKeychainTest, MatchLimitAndReturnFlagsShapeTheResult) {
    KeychainQuery labelled = item("sync", "b", "2");
    labelled.label = "Sync key";
    labelled.accessible = kSecAttrAccessibleAfterFirstUnlock;
    ASSERT_EQ(keychain.add(item("sync", "a", "1")), errSecSuccess);
    ASSERT_EQ(keychain.add(labelled), errSecSuccess);

    KeychainQuery q = search("sync");
    q.returnAttributes = true;
    KeychainResult one;
    ASSERT_EQ(keychain.copyMatching(q, one), errSecSuccess);
    // Both items match, but the default limit stops at the first one stored.
    ASSERT_EQ(one.items.size(), 1u);
    EXPECT_EQ(one.items[0].account, "a");
    // Item "a" named no accessibility, so this is the default that add() filled in.
    EXPECT_EQ(one.items[0].accessible, kSecAttrAccessibleWhenUnlocked);

    q.matchLimit = KeychainMatchLimit::all;
    q.returnData = false;
    KeychainResult all;
    ASSERT_EQ(keychain.copyMatching(q, all), errSecSuccess);
    ASSERT_EQ(all.items.size(), 2u);
    EXPECT_FALSE(all.data);
    EXPECT_TRUE(all.items[1].data.empty());  // attributes only
    EXPECT_EQ(all.items[1].label, "Sync key");
    EXPECT_EQ(all.items[1].accessible, kSecAttrAccessibleAfterFirstUnlock);
}

TEST_F(FileKeychainTest, UpdateAndDeleteActOnEveryMatch) {
    ASSERT_EQ(keychain.add(item("sync", "a", "1")), errSecSuccess);
    ASSERT_EQ(keychain.add(item("sync", "b", "2")), errSecSuccess);
    ASSERT_EQ(keychain.add(item("db", "passphrase", "p")), errSecSuccess);

    EXPECT_EQ(keychain.update(search("sync"), {.data = secret("new")}), errSecSuccess);
    KeychainResult result;
    // "b" is the second match, so finding the new secret there shows that the update did not stop
    // at the first.
    ASSERT_EQ(keychain.copyMatching(search("sync", "b"), result), errSecSuccess);
    EXPECT_EQ(result.data, secret("new"));

    EXPECT_EQ(keychain.remove(search("sync")), errSecSuccess);
    EXPECT_EQ(keychain.copyMatching(search("sync"), result), errSecItemNotFound);
    // The item of the other service must survive the removal with its secret unchanged.
    ASSERT_EQ(keychain.copyMatching(search("db"), result), errSecSuccess);
    EXPECT_EQ(result.data, secret("p"));
}

TEST_F(FileKeychainTest, BadParametersAreRefused) {
    KeychainQuery anySync = item("sync", "a", "1");
    anySync.synchronizable = KeychainSynchronizable::any;
    EXPECT_EQ(keychain.add(anySync), errSecParam);
    KeychainQuery badClass = item("sync", "a", "1");
    badClass.accessible = "kSecAttrAccessibleAlways";
    EXPECT_EQ(keychain.add(badClass), errSecParam);
    ASSERT_EQ(keychain.add(item("sync", "a", "1")), errSecSuccess);
    // A matching item is in place by now, so the refusal is due to the accessibility value and not
    // to an empty search.
    EXPECT_EQ(keychain.update(search("sync"), {.accessible = "sometimes"}), errSecParam);
}

TEST_F(FileKeychainTest, ItemsPersistInAPrivateFolder) {
    // Raw control bytes are not allowed inside a JSON string, so this secret survives only if it
    // is encoded on the way in and decoded on the way out.
    ASSERT_EQ(keychain.add(item("db", "passphrase", std::string(300, '\x01'))), errSecSuccess);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);

    // A second instance shares no memory with the first, so what it finds must come from the file.
    FileKeychain reopened(folder());
    KeychainResult result;
    ASSERT_EQ(reopened.copyMatching(search("db", "passphrase"), result), errSecSuccess);
    EXPECT_EQ(result.data, Bytes(300, 0x01));

    // No temporary files are left beside the store.
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        const auto name = entry.path().filename().string();
        // The lock file is expected to stay: releasing the lock closes it but does not delete it.
        EXPECT_TRUE(name == FileKeychain::itemsFileName || name == ".lock") << name;
    }
}

TEST_F(FileKeychainTest, TemporaryFilesOfKilledWritersDoNotStay) {
    ASSERT_EQ(keychain.add(item("db", "a", "secret")), errSecSuccess);
    // What a writer killed inside its atomic write leaves: a copy of every item.
    const auto leftover = folder() / ("items.json.tmp-" + std::to_string(::getpid()) + ".42");
    // atomicWrite() returns an error code, so false means success. A failed ASSERT leaves just the
    // lambda, not the test around it.
    auto leave = [&] { ASSERT_FALSE(atomicWrite(leftover, *readFile(file()))); };

    leave();
    KeychainResult result;
    {
        // While a writer is at work its temporary file is its own.
        const int lock = ::open((folder() / ".lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        // flock locks belong to the opened file, not to the process, so this separate descriptor
        // blocks the keychain just as another process would.
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        // The read must succeed although the lock is taken, because it tries the lock without
        // waiting. A write at this point would wait for ever, since this same thread holds the
        // lock.
        EXPECT_EQ(keychain.copyMatching(search("db"), result), errSecSuccess);
        EXPECT_TRUE(std::filesystem::exists(leftover));
        ::close(lock);
    }
    // With the lock free again, an ordinary read is enough to clear the leftover.
    EXPECT_EQ(keychain.copyMatching(search("db"), result), errSecSuccess);
    EXPECT_FALSE(std::filesystem::exists(leftover));

    leave();
    // The writer's route to the same result: taking the write lock clears the leftover before the
    // new item is saved.
    EXPECT_EQ(keychain.add(item("db", "b", "other")), errSecSuccess);
    EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST_F(FileKeychainTest, AnOpenFolderIsClosedOnTheNextWrite) {
    ASSERT_FALSE(createDirectories(folder(), 0755));
    // The umask can narrow the mode given at creation, whereas chmod sets it exactly, so the
    // folder really starts out as 0755.
    ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
    ASSERT_EQ(keychain.add(item("db", "passphrase", "p")), errSecSuccess);
    EXPECT_EQ(modeOf(folder()), 0700u);
}

TEST_F(FileKeychainTest, ADamagedStoreIsReportedAndLeftAlone) {
    // The rows fail at different points of loading: text that does not parse, an array at the top,
    // no item list, an unknown version, an entry without data, a string where a Boolean belongs,
    // invalid base64 and a document cut short.
    const std::string damaged[] = {
        "not json at all",
        "[]",
        R"({"version":1})",
        R"({"version":2,"items":[]})",
        R"({"version":1,"items":[{"service":"db","account":"a","synchronizable":false,"accessible":"x"}]})",
        R"({"version":1,"items":[{"service":"db","account":"a","synchronizable":"no","accessible":"x","data":""}]})",
        R"({"version":1,"items":[{"service":"db","account":"a","synchronizable":false,"accessible":"x","data":"@@"}]})",
        std::string(R"({"version":1,"items":[)"),  // cut short
    };
    for (const std::string& text : damaged) {
        ASSERT_FALSE(createDirectories(folder(), 0700));
        ASSERT_FALSE(atomicWrite(file(), text, 0600));
        KeychainResult result;
        // Loading fails before any matching is done, so the status is errSecDecode even for rows
        // that hold no "db" item.
        EXPECT_EQ(keychain.copyMatching(search("db"), result), errSecDecode) << text;
        EXPECT_EQ(keychain.add(item("db", "b", "x")), errSecDecode) << text;
        EXPECT_EQ(keychain.update(search("db"), {.data = secret("y")}), errSecDecode) << text;
        EXPECT_EQ(keychain.remove(search("db")), errSecDecode) << text;
        const auto bytes = readFile(file());
        // Compared after all four operations have run, so a single one that rewrote the file would
        // show up here.
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), text);
    }
}

TEST_F(FileKeychainTest, AnUnreadableStoreIsAnIOError) {
    // A folder where the file should be cannot be read, not even by root.
    ASSERT_FALSE(createDirectories(file(), 0700));
    KeychainResult result;
    EXPECT_EQ(keychain.copyMatching(search("db"), result), errSecIO);
    // The write must fail as well. If an unreadable store passed for an empty one, saving would
    // try to put a new file in its place.
    EXPECT_EQ(keychain.add(item("db", "other", "x")), errSecIO);
    EXPECT_EQ(keychain.remove(search("db")), errSecIO);
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(FileKeychainTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            // This instance has its own mutex, so nothing but the file lock keeps it in step with
            // the shared keychain.
            FileKeychain own(folder());  // a second instance stands in for another process
            for (int i = 0; i < 10; ++i) {
                // Even rounds go to the thread's own instance and odd ones to the shared one, five
                // each, so the file lock and the mutex are both put to work.
                auto& target = i % 2 ? static_cast<Keychain&>(keychain) : static_cast<Keychain&>(own);
                // Account names such as "2-7" combine thread and round, so none repeats and
                // errSecDuplicateItem cannot occur.
                EXPECT_EQ(target.add(item("sync", std::to_string(t) + "-" + std::to_string(i), "k")), errSecSuccess);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    KeychainQuery q = search("sync");
    q.matchLimit = KeychainMatchLimit::all;
    KeychainResult result;
    ASSERT_EQ(keychain.copyMatching(q, result), errSecSuccess);
    // 4 threads times 10 items. If two writers loaded the same contents, the later save would
    // erase the other's item and the count would fall below 40.
    EXPECT_EQ(result.items.size(), 40u);
}

// The default keychain lives under the data directory, beside but apart from the application's folder.
class DefaultKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string before setenv runs, because the pointer from getenv may not stay
        // valid once the variable changes.
        if (const char* home = std::getenv("QUILLET_HOME")) saved_ = home;
        ::setenv("QUILLET_HOME", dir.path().c_str(), 1);
    }
    // The environment belongs to the whole process, so tests that run later in it would otherwise
    // see this directory.
    void TearDown() override {
        if (saved_) {
            ::setenv("QUILLET_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("QUILLET_HOME");
        }
    }
    testing::TempDir dir;

private:
    // Empty when the variable was not set at all, in which case TearDown removes it; a variable
    // set to "" is restored as such.
    std::optional<std::string> saved_;
};

TEST_F(DefaultKeychainTest, FollowsQuilletHome) {
    // Names no folder, so the item can land in the temporary directory only if the default
    // keychain looks up QUILLET_HOME.
    ASSERT_EQ(SecItemAdd(item("db", "passphrase", "p")), errSecSuccess);
    const auto folder = dir.path() / "data" / "app.quillet.Quillet.keychain";
    EXPECT_EQ(FileKeychain::defaultFolder(), folder);
    EXPECT_TRUE(std::filesystem::exists(folder / FileKeychain::itemsFileName));

    KeychainResult result;
    ASSERT_EQ(SecItemCopyMatching(search("db", "passphrase"), result), errSecSuccess);
    EXPECT_EQ(result.data, secret("p"));
    EXPECT_EQ(SecItemUpdate(search("db"), {.data = secret("q")}), errSecSuccess);
    EXPECT_EQ(SecItemDelete(search("db")), errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(search("db"), result), errSecItemNotFound);
}

// A backend without storage. The status from copyMatching() is one that the file keychain's own
// code does not return, so seeing it proves that the call arrived here.
class RecordingKeychain : public Keychain {
public:
    OSStatus copyMatching(const KeychainQuery&, KeychainResult&) override { return errSecInteractionNotAllowed; }
    OSStatus add(const KeychainQuery& q) override {
        added.push_back(q.service);
        return errSecSuccess;
    }
    OSStatus update(const KeychainQuery&, const KeychainAttributes&) override { return errSecSuccess; }
    OSStatus remove(const KeychainQuery&) override { return errSecSuccess; }
    std::vector<std::string> added;
};

TEST_F(DefaultKeychainTest, AnInstalledBackendTakesTheCalls) {
    auto recording = std::make_shared<RecordingKeychain>();
    {
        // The inner block limits how long the backend stays installed; the shared pointer outside
        // keeps the recording readable afterwards.
        const ScopedInstall backend(&Keychain::install, recording);
        EXPECT_EQ(SecItemAdd(item("db", "passphrase", "p")), errSecSuccess);
        KeychainResult result;
        EXPECT_EQ(SecItemCopyMatching(search("db"), result), errSecInteractionNotAllowed);
    }
    EXPECT_EQ(recording->added, std::vector<std::string>{"db"});
    // The folder would exist if the add had reached the file keychain, since taking its write lock
    // creates it.
    EXPECT_FALSE(std::filesystem::exists(FileKeychain::defaultFolder()));
}

TEST(SecRandomCopyBytes, FillsAnyCount) {
    // A null buffer is accepted when nothing is to be written, and refused as soon as the count is
    // above zero.
    EXPECT_EQ(SecRandomCopyBytes(0, nullptr), errSecSuccess);
    EXPECT_EQ(SecRandomCopyBytes(4, nullptr), errSecParam);
    Bytes big(1 << 20);
    ASSERT_EQ(SecRandomCopyBytes(big.size(), big.data()), errSecSuccess);
    // A megabyte of zeros from the kernel would be a broken generator, not bad luck.
    EXPECT_NE(std::count(big.begin(), big.end(), 0), static_cast<long>(big.size()));
    // Compares the first and last 32 bytes, which would be equal if one block were simply
    // repeated. Random data agrees here with a chance of 1 in 2^256.
    EXPECT_NE(Bytes(big.begin(), big.begin() + 32), Bytes(big.end() - 32, big.end()));
}

}  // namespace
}  // namespace quillet
