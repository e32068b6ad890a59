/*
 * Exercises user defaults against real property-list files, comparing what the objects return with
 * what lies on disk. The fixture points QUILLET_HOME at one shared temporary folder, gives each
 * test a domain name not used before, and collects reported problems through the process-wide
 * handler. Tests write through UserDefaults and read the file back directly, or play another
 * process by writing the file themselves and then calling synchronize() or opening the domain. The
 * home has to be set before a domain is first used, because its file path is fixed at that moment.
 */
#include "platform/system/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/system/files.h"
#include "platform/system/ns_notification_center.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// One call of an observer as a value. The defaulted comparison lets a test match a whole sequence
// of calls against an expected vector, with nullopt standing for an absent key.
struct Change {
    std::optional<PropertyList> oldValue;
    std::optional<PropertyList> newValue;
    friend bool operator==(const Change&, const Change&) = default;
};

// Domains live for the process and keep the file they were first loaded from, so every
// test shares one home and takes fresh domain names.
const testing::TempDir& processHome() {
    // Created on the first call and kept until the process exits, so domains loaded by earlier
    // tests still have their folder when later tests run.
    static const testing::TempDir home;
    return home;
}

// Tests take their domain, file and problem list from here. defaults() and file() both follow
// name_, so a call of freshName() in mid-test moves them together to a new, still unloaded domain.
class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string before setenv runs, since changing the environment may invalidate
        // the pointer getenv returned.
        if (const char* previous = std::getenv("QUILLET_HOME")) previousHome_ = previous;
        ::setenv("QUILLET_HOME", processHome().path().c_str(), 1);
        // The handler belongs to the whole process and runs on whichever thread met the problem,
        // hence the mutex around problems_.
        UserDefaults::setProblemHandler([this](const UserDefaults::Problem& p) {
            std::lock_guard lock(mutex_);
            problems_.push_back(p);
        });
        freshName();
    }
    // The counter is static and so outlives each fixture object: names run test.defaults.1,
    // test.defaults.2 and so on, without repeats in one process. A repeated name would find the
    // domain already loaded with an earlier test's values.
    void freshName() {
        static int counter = 0;
        name_ = "test.defaults." + std::to_string(++counter);
    }
    void TearDown() override {
        // The installed handler captures this fixture, so it has to go before the fixture is
        // destroyed; a later problem would otherwise push into a dead object.
        UserDefaults::setProblemHandler(nullptr);
        // An optional rather than an empty string, so that a variable that was unset is unset
        // again instead of being left set to nothing.
        if (previousHome_) {
            ::setenv("QUILLET_HOME", previousHome_->c_str(), 1);
        } else {
            ::unsetenv("QUILLET_HOME");
        }
    }

    std::shared_ptr<UserDefaults> defaults() { return UserDefaults::suite(name_); }
    std::filesystem::path file() const { return UserDefaults::fileForDomain(name_); }

    // Reads the file itself and bypasses the domain's memory, which is what lets a test tell the
    // two apart. A missing file gives an empty dictionary, so an empty result does not prove that
    // the file exists. The root must be a dictionary.
    PropertyList::Dictionary fileContents() const {
        auto bytes = readFile(file());
        if (!bytes) return {};
        return *PropertyListSerialization::propertyList(*bytes).getIf<PropertyList::Dictionary>();
    }

    // Changes the file behind the domain's back, as another process would; a loaded domain learns
    // of it through synchronize(). The assertions return from this helper only, so after a failure
    // the calling test still runs on.
    void writeFile(const PropertyList::Dictionary& values) const {
        ASSERT_FALSE(createDirectories(file().parent_path()));
        ASSERT_FALSE(atomicWrite(file(), PropertyListSerialization::data(values)));
    }

    // Hands out a copy made under the lock, so callers can look through it while the handler may
    // still be adding entries.
    std::vector<UserDefaults::Problem> problems() {
        std::lock_guard lock(mutex_);
        return problems_;
    }

    std::optional<std::string> previousHome_;
    std::string name_;
    std::mutex mutex_;
    std::vector<UserDefaults::Problem> problems_;
};

TEST_F(UserDefaultsTest, WritesReplaceTheFileWithTheWholeDomain) {
    auto d = defaults();
    d->setObject(true, "flag");
    d->setObject(std::int64_t{3}, "count");
    d->setObject("text", "name");
    d->removeObjectForKey("count");

    EXPECT_EQ(fileContents(), (PropertyList::Dictionary{{"flag", true}, {"name", "text"}}));
    EXPECT_EQ(file(), processHome().path() / "config" / "app.quillet.Quillet" / "defaults" / (name_ + ".plist"));
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries; 0600 leaves reading and writing
    // to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;  // the folder is shared with the other tests' domains
    for (const auto& e : std::filesystem::directory_iterator(file().parent_path())) {
        // The dot after the name matters: without it test.defaults.1 would also count
        // test.defaults.10.plist.
        if (e.path().filename().string().starts_with(name_ + ".")) ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file is left beside the domain";
    EXPECT_TRUE(problems().empty());
}

TEST_F(UserDefaultsTest, TypedReadsUseTheCheckedConversions) {
    auto d = defaults();
    d->setObject(true, "true");
    d->setObject(std::int64_t{2}, "two");
    d->setObject(3.0, "three");
    d->setObject(PropertyList::Array{"a", std::int64_t{1}}, "mixed");
    d->setObject(PropertyList::Array{"a", "b"}, "strings");

    EXPECT_EQ(d->integerForKey("true"), 1);
    EXPECT_EQ(d->boolForKey("two"), std::nullopt);
    EXPECT_EQ(d->integerForKey("three"), 3);
    EXPECT_EQ(d->stringForKey("two"), std::nullopt);
    // One element that is no text refuses the whole list instead of dropping that element;
    // arrayForKey still returns both elements of the same value.
    EXPECT_EQ(d->stringArrayForKey("mixed"), std::nullopt);
    EXPECT_EQ(d->stringArrayForKey("strings"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(d->arrayForKey("mixed")->size(), 2u);
    EXPECT_EQ(d->boolForKey("missing"), std::nullopt);
}

TEST_F(UserDefaultsTest, NotifiesTheKeysObserversOnTheWritingThreadOnceTheFileHoldsTheChange) {
    auto writer = defaults();
    auto other = defaults();  // another object of the same domain
    std::vector<Change> changes;
    std::vector<std::thread::id> threads;
    // Registered through a second object of the domain while the writes go through the first, so
    // this also shows that observers belong to the domain and not to the object.
    auto observation = other->observe("k", [&](const auto& oldValue, const auto& newValue) {
        changes.push_back({oldValue, newValue});
        threads.push_back(std::this_thread::get_id());
        // Looks at the file rather than the defaults, to prove that the replacement comes before
        // the notification. For the removal the key is missing on disk, which maps to nullopt and
        // matches the absent new value.
        const auto onDisk = fileContents();
        auto it = onDisk.find("k");
        EXPECT_EQ(it == onDisk.end() ? std::nullopt : std::optional<PropertyList>(it->second), newValue);
    });

    writer->setObject(std::int64_t{1}, "k");
    writer->setObject("unrelated", "other key");
    // Joining at once keeps the writes in a fixed order and makes the vectors filled on that
    // thread visible here before they are read.
    std::thread([&] { writer->setObject(std::int64_t{2}, "k"); }).join();
    writer->removeObjectForKey("k");

    // Three entries for four writes: absent to 1, 1 to 2, 2 to absent. The write to "other key"
    // does not reach an observer of "k".
    EXPECT_EQ(changes, (std::vector<Change>{{std::nullopt, std::int64_t{1}},
                                            {std::int64_t{1}, std::int64_t{2}},
                                            {std::int64_t{2}, std::nullopt}}));
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    EXPECT_NE(threads[1], std::this_thread::get_id());

    // Destroying the Observation ends the registration, so the write of 3 must leave the count at
    // three.
    observation.reset();
    writer->setObject(std::int64_t{3}, "k");
    EXPECT_EQ(changes.size(), 3u);
}

TEST_F(UserDefaultsTest, EveryWritePostsTheDidChangeNotificationAfterTheKeysObservers) {
    auto d = defaults();
    std::vector<std::string> events;
    auto observation = d->observe("k", [&](const auto&, const auto&) { events.push_back("observer"); });
    auto token = NSNotificationCenter::defaultCenter().addObserver(
        std::string(NSUserDefaultsDidChangeNotification), d.get(), nullptr,
        [&](const NSNotification&) { events.push_back("posted"); });

    d->setObject(std::int64_t{1}, "k");
    EXPECT_EQ(events, (std::vector<std::string>{"observer", "posted"}));
    events.clear();
    // Three calls follow, each giving one observer and one posted event: the same 1 again, the
    // edit to 2, and the removal.
    d->setObject(std::int64_t{1}, "k");
    d->updateObject("k", [](std::optional<PropertyList>& object) {
        object = PropertyList(std::int64_t{2});
        return true;
    });
    d->removeObjectForKey("k");
    EXPECT_EQ(events, (std::vector<std::string>{"observer", "posted", "observer", "posted", "observer", "posted"}))
        << "storing the same value is a write too";
    events.clear();

    // Nothing written, nothing posted.
    d->updateObject("k", [](std::optional<PropertyList>&) { return false; });
    d->setObject(std::string("escape \x1b[31m"), "k");
    EXPECT_TRUE(events.empty());

    // Replacing the domain takes "k" from absent to "whole", so its observer runs, and a single
    // post follows for the domain.
    d->setPersistentDomain({{"k", PropertyList("whole")}}, d->domainName());
    EXPECT_EQ(events, (std::vector<std::string>{"observer", "posted"}));
}

TEST_F(UserDefaultsTest, SynchronizeSeesAnotherProcesssChanges) {
    auto d = defaults();
    d->setObject(std::int64_t{1}, "changed");
    d->setObject(std::int64_t{1}, "removed");
    d->setObject(std::int64_t{1}, "same");
    std::vector<std::pair<std::string, Change>> seen;
    std::vector<std::unique_ptr<UserDefaults::Observation>> observations;
    for (const char* key : {"changed", "removed", "same", "added"}) {
        // key is captured by value because the handler runs after the loop variable has gone; seen
        // is captured by reference and is declared before observations, so it outlives them.
        observations.push_back(d->observe(key, [&, key](const auto& o, const auto& n) {
            seen.push_back({key, Change{o, n}});
        }));
    }

    d->synchronize();  // nothing changed on disk
    EXPECT_TRUE(seen.empty());

    // Differs from memory in three ways: "changed" goes from 1 to 2, "removed" is left out and
    // "added" is new. "same" keeps its 1 and must therefore stay silent.
    writeFile({{"changed", std::int64_t{2}}, {"same", std::int64_t{1}}, {"added", "new"}});
    d->synchronize();

    EXPECT_EQ(d->objectForKey("changed"), PropertyList(std::int64_t{2}));
    EXPECT_EQ(d->objectForKey("removed"), std::nullopt);
    EXPECT_EQ(d->objectForKey("added"), PropertyList("new"));
    // Sorted by key so that the expectation does not depend on the order in which synchronize()
    // visits the keys.
    std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, Change>>{{"added", {std::nullopt, "new"}},
                                                                 {"changed", {std::int64_t{1}, std::int64_t{2}}},
                                                                 {"removed", {std::int64_t{1}, std::nullopt}}}));
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsSetAsideAndTheDomainStartsEmpty) {
    // Three ways to be unreadable: text that is no property list, a well-formed list whose root is
    // an array instead of a dictionary, and an empty file.
    const std::string broken[] = {"not a property list", "<plist><array/></plist>", ""};
    for (const std::string& content : broken) {
        SCOPED_TRACE(content);
        freshName();
        ASSERT_FALSE(createDirectories(file().parent_path()));
        ASSERT_FALSE(atomicWrite(file(), content));

        auto d = defaults();
        // The read comes before the problems are checked, so the file has been loaded and set
        // aside by the time the report is expected.
        EXPECT_EQ(d->objectForKey("anything"), std::nullopt);
        const auto reported = problems();
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].kind, UserDefaults::Problem::Kind::unreadableFile);
        EXPECT_EQ(reported[0].domain, name_);
        EXPECT_FALSE(reported[0].reason.empty());
        ASSERT_FALSE(reported[0].setAsidePath.empty());
        EXPECT_NE(reported[0].setAsidePath.filename().string().find(name_ + ".unreadable-"), std::string::npos);
        auto kept = readFile(reported[0].setAsidePath);
        ASSERT_TRUE(kept);
        EXPECT_EQ(std::string(kept->begin(), kept->end()), content);

        // The original has been moved away, so this write creates a fresh file holding just the
        // new key, while the copy set aside keeps the old content.
        d->setObject(true, "after");
        EXPECT_EQ(fileContents(), (PropertyList::Dictionary{{"after", true}}));
        std::lock_guard lock(mutex_);
        // Each pass expects exactly one report, so the list starts empty for the next content.
        problems_.clear();
    }
}

TEST_F(UserDefaultsTest, ASecondUnreadableFileIsSetAsideBesideTheFirst) {
    ASSERT_FALSE(createDirectories(file().parent_path()));
    ASSERT_FALSE(atomicWrite(file(), std::string("first")));
    auto d = defaults();
    EXPECT_EQ(d->objectForKey("x"), std::nullopt);
    // The first file was moved aside, so this puts a new one at the old path. The second copy
    // needs a name of its own, or it would overwrite the first.
    ASSERT_FALSE(atomicWrite(file(), std::string("second")));  // another process leaves garbage again
    d->synchronize();
    const auto reported = problems();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(reported[0].setAsidePath, reported[1].setAsidePath);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string name = reported[i].setAsidePath.filename().string();
        EXPECT_TRUE(name.starts_with(name_ + ".unreadable-") && name.ends_with(".plist")) << name;
        auto kept = readFile(reported[i].setAsidePath);
        ASSERT_TRUE(kept);
        EXPECT_EQ(std::string(kept->begin(), kept->end()), i == 0 ? "first" : "second");
    }
}

TEST_F(UserDefaultsTest, TemporaryFilesOfEndedWritersGoWhenTheDomainIsFirstRead) {
    ASSERT_FALSE(createDirectories(file().parent_path()));
    writeFile({{"k", "v"}});
    // Yields the process id of a writer that has ended: the child exits at once and waitpid reaps
    // it. _exit skips the exit handlers and buffered output the child inherited from the test
    // program.
    const pid_t ended = [] {
        const pid_t child = ::fork();
        if (child == 0) _exit(0);
        int status = 0;
        ::waitpid(child, &status, 0);
        return child;
    }();
    // Shaped like a writer's temporary file: the domain's file name, then .tmp-, the process id, a
    // dot and a number. The id of an ended process is what marks it as abandoned.
    const std::filesystem::path leftover = file().string() + ".tmp-" + std::to_string(ended) + ".7";
    ASSERT_FALSE(atomicWrite(leftover, std::string("an older copy")));
    EXPECT_EQ(defaults()->objectForKey("k"), PropertyList("v"));
    EXPECT_FALSE(std::filesystem::exists(leftover));
}

// Whatever a file may hold, once read, can be written back: else no later write would reach it.
TEST_F(UserDefaultsTest, AFileHoldingThePlatformsDistantPastTakesLaterWrites) {
    ASSERT_FALSE(createDirectories(file().parent_path()));
    ASSERT_FALSE(atomicWrite(file(), std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>lastShown</key><date>0000-12-30T00:00:00Z</date></dict></plist>)")));
    auto d = defaults();
    EXPECT_EQ(d->objectForKey("lastShown"), PropertyList(Date::distantPast()));
    // Writing another key still rewrites the whole domain, so the year-zero date has to be written
    // out again as well.
    d->setObject(true, "after");
    EXPECT_EQ(fileContents(), (PropertyList::Dictionary{{"lastShown", Date::distantPast()}, {"after", true}}));
    EXPECT_TRUE(problems().empty());
}

TEST_F(UserDefaultsTest, SynchronizeKeepsTheDomainWhenAnotherProcessLeavesGarbage) {
    auto d = defaults();
    d->setObject("kept", "k");
    ASSERT_FALSE(atomicWrite(file(), std::string("garbage")));
    // Unlike a first load, there are values in memory to fall back on: the garbage is reported,
    // "k" survives, and the file is written again from memory.
    d->synchronize();
    EXPECT_EQ(d->objectForKey("k"), PropertyList("kept"));
    EXPECT_EQ(fileContents(), (PropertyList::Dictionary{{"k", "kept"}}));
    ASSERT_EQ(problems().size(), 1u);
    EXPECT_EQ(problems()[0].kind, UserDefaults::Problem::Kind::unreadableFile);
}

TEST_F(UserDefaultsTest, RefusesAValueTheFileCannotCarry) {
    auto d = defaults();
    d->setObject("good", "k");
    int calls = 0;
    auto observation = d->observe("k", [&](const auto&, const auto&) { ++calls; });
    d->setObject(std::string("escape \x1b[31m"), "k");
    EXPECT_EQ(d->objectForKey("k"), PropertyList("good"));
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(problems().size(), 1u);
    EXPECT_EQ(problems()[0].kind, UserDefaults::Problem::Kind::invalidValue);
    // The refused text contains the word "escape", so finding it in the reason would mean that the
    // value had leaked into the report.
    EXPECT_EQ(problems()[0].reason.find("escape"), std::string::npos) << "the value itself is never reported";
}

TEST_F(UserDefaultsTest, AFailedWriteIsReportedAndTheValueStaysInMemory) {
    auto d = defaults();
    d->setObject(std::int64_t{1}, "k");
    // A folder in the file's place makes the rename fail, whoever runs the test.
    std::filesystem::remove(file());
    // Creates the domain's own path as a folder with another folder inside it, so the new file
    // cannot take its place.
    std::filesystem::create_directories(file() / "blocker");
    d->setObject(std::int64_t{2}, "k");
    EXPECT_EQ(d->objectForKey("k"), PropertyList(std::int64_t{2}));
    ASSERT_EQ(problems().size(), 1u);
    EXPECT_EQ(problems()[0].kind, UserDefaults::Problem::Kind::unwritableFile);
    EXPECT_EQ(problems()[0].path, file());
    std::filesystem::remove_all(file());
}

// Callers that tell the person whether a change was kept learn it from the write itself.
TEST_F(UserDefaultsTest, AWriteTellsWhetherItReachedTheFile) {
    auto d = defaults();
    EXPECT_EQ(d->setObject(std::int64_t{1}, "k"), std::nullopt);
    std::filesystem::remove(file());
    std::filesystem::create_directories(file() / "blocker");
    // Memory already holds 2 after this call although the file does not, which is the state the
    // following calls start from.
    auto failed = d->setObject(std::int64_t{2}, "k");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, UserDefaults::Problem::Kind::unwritableFile);
    EXPECT_FALSE(failed->reason.empty());
    // The same value again is no change in memory, but the file still lacks it.
    EXPECT_TRUE(d->setObject(std::int64_t{2}, "k"));
    // Removing a key that was never there changes nothing either, yet it returns a problem because
    // the earlier 2 is still missing from the file.
    EXPECT_TRUE(d->removeObjectForKey("other"));

    std::filesystem::remove_all(file());
    // With the path free again, storing the unchanged value retries the write. The result is none
    // and the file catches up with memory.
    EXPECT_EQ(d->setObject(std::int64_t{2}, "k"), std::nullopt);
    EXPECT_EQ(fileContents(), (PropertyList::Dictionary{{"k", std::int64_t{2}}}));
    EXPECT_EQ(d->setObject(std::int64_t{2}, "k"), std::nullopt);

    // The length is given because a plain literal would end at the NUL: 4 characters before it,
    // the NUL itself and 7 after it make 12.
    auto refused = d->setObject(std::string("nul \0 inside", 12), "k");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, UserDefaults::Problem::Kind::invalidValue);
    EXPECT_EQ(d->objectForKey("k"), PropertyList(std::int64_t{2}));
}

TEST_F(UserDefaultsTest, UpdateReadsEditsAndWritesInOneStep) {
    auto d = defaults();
    int calls = 0;
    auto observation = d->observe("count", [&](const auto&, const auto&) { ++calls; });
    // An absent or non-integer object counts as 0, so the first edit stores 1. The lambda keeps no
    // state and is shared by all four threads.
    auto increment = [](std::optional<PropertyList>& object) {
        const std::int64_t now = object ? object->as<std::int64_t>().value_or(0) : 0;
        object = PropertyList(now + 1);
        return true;
    };
    constexpr int kThreads = 4, kEdits = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEdits; ++i) EXPECT_EQ(d->updateObject("count", increment), std::nullopt);
        });
    }
    for (auto& t : threads) t.join();
    // 4 threads with 25 edits each make 100. If reading and writing were separate steps, two
    // threads could both read 7 and both store 8, and the total would fall short.
    EXPECT_EQ(d->integerForKey("count"), kThreads * kEdits);
    EXPECT_EQ(fileContents().at("count"), PropertyList(std::int64_t{kThreads * kEdits}));
    EXPECT_EQ(calls, kThreads * kEdits);

    EXPECT_EQ(d->updateObject("count", [](std::optional<PropertyList>&) { return false; }), std::nullopt);
    EXPECT_EQ(calls, kThreads * kEdits) << "an edit that changes nothing writes nothing";
    d->updateObject("count", [](std::optional<PropertyList>& object) {
        // Emptying the optional and returning true removes the key, whereas returning false leaves
        // the stored value alone.
        object.reset();
        return true;
    });
    EXPECT_EQ(d->objectForKey("count"), std::nullopt);
    EXPECT_TRUE(fileContents().empty());
}

TEST_F(UserDefaultsTest, TheSearchListEndsInTheGlobalAndRegistrationDomains) {
    auto d = defaults();
    // The global domain is shared by the whole process, so the key is removed again further down.
    // That removal also uncovers the registered false beneath it.
    UserDefaults::global().setObject(true, "NSTestGlobalKey");
    d->registerDefaults({{"test.registered", std::int64_t{5}}, {"NSTestGlobalKey", false}});

    EXPECT_EQ(d->objectForKey("NSTestGlobalKey"), PropertyList(true));
    EXPECT_EQ(d->integerForKey("test.registered"), 5);
    // The domain's own store holds neither key: reads of a named domain skip the search list, even
    // though objectForKey finds both.
    EXPECT_EQ(d->persistentDomainObject(name_, "test.registered"), std::nullopt);
    EXPECT_EQ(d->persistentDomainObject(name_, "NSTestGlobalKey"), std::nullopt);
    // The domain's own 6 now hides the registered 5, as the domain comes first in the search.
    d->setObject(std::int64_t{6}, "test.registered");
    EXPECT_EQ(d->integerForKey("test.registered"), 6);
    UserDefaults::global().removeObjectForKey("NSTestGlobalKey");
    EXPECT_EQ(d->objectForKey("NSTestGlobalKey"), PropertyList(false));
}

TEST_F(UserDefaultsTest, ReplacingADomainNotifiesTheKeysThatChanged) {
    auto d = defaults();
    d->setPersistentDomain({{"a", std::int64_t{1}}, {"b", std::int64_t{1}}}, name_);
    std::vector<std::string> seen;
    std::vector<std::unique_ptr<UserDefaults::Observation>> observations;
    for (const char* key : {"a", "b", "c"}) {
        observations.push_back(d->observe(key, [&, key](const auto&, const auto&) { seen.push_back(key); }));
    }
    // Against the first contents, "a" keeps its 1, "b" disappears and "c" appears, so just "b" and
    // "c" are reported.
    d->setPersistentDomain({{"a", std::int64_t{1}}, {"c", std::int64_t{1}}}, name_);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(d->persistentDomainForName(name_),
              (PropertyList::Dictionary{{"a", std::int64_t{1}}, {"c", std::int64_t{1}}}));
    d->removePersistentDomainForName(name_);
    EXPECT_EQ(d->persistentDomainForName(name_), std::nullopt);
    EXPECT_TRUE(fileContents().empty());
}

TEST_F(UserDefaultsTest, OnlyNamesThatCanNameAFileMakeADomain) {
    // Besides names with a slash or NUL and the two dot names, this covers the global domain,
    // which has its own object, and a name of 201 characters. The explicit length 5 keeps the NUL
    // and the x after it in the string.
    const std::string names[] = {
        "", ".", "..", "a/b", "../escape", std::string("nul\0x", 5), NSGlobalDomain, std::string(201, 'x')};
    for (const std::string& bad : names) {
        EXPECT_EQ(UserDefaults::suite(bad), nullptr) << bad;
    }
    EXPECT_NE(UserDefaults::suite("com.apple.Terminal"), nullptr);
    EXPECT_EQ(UserDefaults::standard().domainName(), "app.quillet.Quillet.test");
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    auto d = defaults();
    constexpr int kThreads = 4, kWrites = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Every write has its own key: thread 2 at step 3 writes key53, and the keys run from
            // key0 to key99. A writer that replaced the file from a stale copy would drop someone
            // else's key, leaving fewer than 100 on disk.
            for (int i = 0; i < kWrites; ++i) d->setObject(std::int64_t{i}, "key" + std::to_string(t * kWrites + i));
        });
    }
    for (auto& t : threads) t.join();
    const auto onDisk = fileContents();
    EXPECT_EQ(onDisk.size(), std::size_t{kThreads * kWrites});
    EXPECT_EQ(onDisk, *d->persistentDomainForName(name_));
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

TEST_F(UserDefaultsTest, AnotherApplicationsSuiteIsReadOnlyAndItsFileIsNeverTouched) {
    // The binary form, as other applications write their settings.
    ASSERT_FALSE(createDirectories(file().parent_path()));
    ASSERT_FALSE(
        atomicWrite(file(), PropertyListSerialization::data(PropertyList::Dictionary{{"Font", "Menlo"}},
                                                            PropertyListSerialization::PropertyListFormat::binary)));
    const auto readOnly = UserDefaults::suite(name_, UserDefaults::Access::readOnly);
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(readOnly->stringForKey("Font"), "Menlo");
    // The refusal comes back as the result and the object goes on returning "Menlo"; the removal
    // below is refused in the same way.
    const auto refused = readOnly->setObject(PropertyList("Monaco"), "Font");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, UserDefaults::Problem::Kind::readOnlyDomain);
    EXPECT_EQ(readOnly->stringForKey("Font"), "Menlo");
    EXPECT_TRUE(readOnly->removeObjectForKey("Font"));

    // A file that does not read is an empty domain; it is neither set aside nor rewritten.
    const std::string garbage = "<plist><dict><key>Font</key>";
    ASSERT_FALSE(atomicWrite(file(), garbage));
    // A new object is needed to see the garbage, since a read-only object reads its file once and
    // the first one has already done so.
    const auto broken = UserDefaults::suite(name_, UserDefaults::Access::readOnly);
    EXPECT_FALSE(broken->objectForKey("Font"));
    // For a writable domain this could set the file aside or write it again; here the bytes must
    // stay exactly as they were, with no second file beside them.
    broken->synchronize();
    const auto bytes = readFile(file());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), garbage);
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(file().parent_path())) {
        entries += e.path().filename().string().starts_with(name_) ? 1 : 0;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_TRUE(problems().empty());
}

}  // namespace
}  // namespace quillet
