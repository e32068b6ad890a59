/*
 * These tests run the host backend and the wrappers over it on the machine at hand. Where the
 * expected value is known, as for locales and time zones, they set environment variables for one
 * scope and compare exactly; where it depends on the machine, they check bounds or compare two
 * routes to the same fact. The environment belongs to the whole process, so each change is undone
 * before the next case or test.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/system/dyld.h"
#include "platform/system/locale.h"
#include "platform/system/process.h"
#include "platform/system/process_info.h"
#include "platform/system/system_backend.h"
#include "platform/system/time_zone.h"
#include "platform/system/user_name.h"

namespace quillet {
namespace {

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
public:
    void set(const char* name, const char* value) {
        // Only the value from before the first set is saved. A second set of TZ would otherwise
        // save "Asia/Kolkata" and restore that.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        // Null removes the variable, which is not the same as setting it to "".
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that was unset before is unset again, not left empty.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(HostSystemBackendTest, LocaleAndLanguagesComeFromTheEnvironment) {
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* language;
        std::string locale;
        std::vector<std::string> languages;
    };
    // The second case shows the two answers parting: LC_ALL decides the locale, while the
    // languages still come from LANG. In the fourth, zh-Hans-CN and zh-CN both stay, because
    // repeats are found by comparing whole tags.
    const Case cases[] = {
        {nullptr, "en_GB.UTF-8", nullptr, "en_GB", {"en-GB"}},
        {"de_DE.UTF-8@euro", "en_GB.UTF-8", nullptr, "de_DE", {"en-GB"}},
        {nullptr, "en_US.UTF-8", "fr_CA:de::en_US", "en_US", {"fr-CA", "de", "en-US"}},
        {nullptr, "zh_CN.UTF-8", "zh_Hans_CN", "zh_CN", {"zh-Hans-CN", "zh-CN"}},
        {nullptr, "C.UTF-8", nullptr, "en_US_POSIX", {}},
        {"POSIX", "en_GB.UTF-8", nullptr, "en_US_POSIX", {"en-GB"}},
        {nullptr, nullptr, nullptr, "en_US_POSIX", {}},
    };
    const auto host = SystemBackend::host();
    for (const auto& c : cases) {
        ScopedEnvironment env;
        env.set("LC_ALL", c.lcAll);
        // Cleared in every case because it ranks above LANG; a value from the machine would
        // otherwise decide the locale.
        env.set("LC_MESSAGES", nullptr);
        env.set("LANG", c.lang);
        env.set("LANGUAGE", c.language);
        EXPECT_EQ(host->currentLocaleIdentifier(), c.locale) << (c.lang ? c.lang : "-");
        EXPECT_EQ(host->preferredLanguages(), c.languages) << (c.language ? c.language : "-");
    }
}

TEST(HostSystemBackendTest, TheExecutableComesFirstAmongTheLoadedImages) {
    const auto exe = currentExecutablePath();
    ASSERT_TRUE(exe);
    // More than one, since the shared libraries follow the executable. The index just past the end
    // must give no name.
    ASSERT_GT(_dyld_image_count(), 1u);
    EXPECT_EQ(_dyld_get_image_name(0), exe->string());
    EXPECT_FALSE(_dyld_get_image_name(_dyld_image_count()));
}

TEST(HostSystemBackendTest, ThisMachinesFactsAreThere) {
    const auto& info = ProcessInfo::processInfo();
    EXPECT_GT(info.physicalMemory(), 0u);
    // Configured processors include those that are offline, so this count may be the larger one.
    EXPECT_GE(info.processorCount(), info.activeProcessorCount());
    EXPECT_GE(info.activeProcessorCount(), 1);
    EXPECT_EQ(info.processIdentifier(), ::getpid());
    EXPECT_EQ(info.operatingSystemVersion(), (OperatingSystemVersion{15, 5, 0}));
    // 15.5.0 lies between the two versions asked for, so one check passes and the other fails.
    EXPECT_TRUE(info.isOperatingSystemAtLeast({15, 0, 0}));
    EXPECT_FALSE(info.isOperatingSystemAtLeast({15, 6, 0}));
    EXPECT_EQ(sysctlbyname("hw.memsize")->integer<std::uint64_t>(), info.physicalMemory());
    EXPECT_EQ(sysctlbyname("hw.ncpu")->integer<std::int32_t>(), info.processorCount());
    // A process that does not exist has a record of no bytes, and no name.
    const auto record = sysctl(std::vector<int>{CTL_KERN, KERN_PROC, KERN_PROC_PID, 0x7ffffff0});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->size(), 0u);
    char name[64];
    // This id lies far above the highest that Linux hands out, 4194304, so no process can have it.
    EXPECT_EQ(proc_name(0x7ffffff0, name, sizeof name), 0);
    EXPECT_GT(proc_name(::getpid(), name, sizeof name), 0);
    // The two names come from different files, /proc/<pid>/stat and /proc/<pid>/comm, and must
    // agree.
    EXPECT_EQ(KinfoProc::shortCommandName(sysctlbyname("kern.proc.pid." + std::to_string(::getpid()))->raw()),
              std::string(name).substr(0, 16));
}

TEST(HostSystemBackendTest, TheUserNamesComeFromThePasswordDatabase) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(NSUserName(), entry->pw_name);
    EXPECT_EQ(NSFullUserName(), fullNameFromGecos(entry->pw_gecos ? entry->pw_gecos : "").value_or(""));
}

TEST(UserNameTest, TheFullNameIsTheFirstGecosField) {
    EXPECT_EQ(fullNameFromGecos("Ada Lovelace,Room 1,555-0100,,"), "Ada Lovelace");
    EXPECT_EQ(fullNameFromGecos("Ada Lovelace"), "Ada Lovelace");
    // An empty first field counts as no name; the room is not taken in its place.
    EXPECT_EQ(fullNameFromGecos(",Room 1"), std::nullopt);
    EXPECT_EQ(fullNameFromGecos(""), std::nullopt);
}

TEST(HostSystemBackendTest, TheTimeZoneFollowsTzOnceReset) {
    {
        ScopedEnvironment env;
        env.set("TZ", "Asia/Kolkata");
        // The zone is reset after each change of TZ, before it is read again.
        TimeZone::resetSystemTimeZone();
        EXPECT_EQ(TimeZone::current().identifier(), "Asia/Kolkata");
        // India is 5.5 hours ahead: 5.5 * 3600 = 19800.
        EXPECT_EQ(TimeZone::current().secondsFromGMT(Date{1736154000}), 19800);
        env.set("TZ", "Europe/Berlin");
        TimeZone::resetSystemTimeZone();
        EXPECT_EQ(TimeZone::current().secondsFromGMT(Date{1736154000}), 3600);  // January
        EXPECT_EQ(TimeZone::current().secondsFromGMT(Date{1751760000}), 7200);  // July
    }
    // Comes after the inner block, whose end restores TZ, so that later tests get the machine's
    // own zone.
    TimeZone::resetSystemTimeZone();
}

TEST(LocaleTest, LanguageAndRegionCodes) {
    EXPECT_EQ(Locale("en_GB").languageCode(), "en");
    EXPECT_EQ(Locale("en_GB").regionCode(), "GB");
    EXPECT_EQ(Locale("de").regionCode(), std::nullopt);
    // The script "Hans" stands between language and region and must not be taken for the region.
    EXPECT_EQ(Locale("zh_Hans_CN").regionCode(), "CN");
    EXPECT_EQ(Locale("").languageCode(), std::nullopt);
}

}  // namespace
}  // namespace quillet
