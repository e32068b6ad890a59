/*
 * Checks the simulated platform from the outside: a test changes simulated state through
 * `SimPlatform`, `SimSystem` or `SimDesktop`, then reads it back through the functions the program
 * itself calls, such as `sysctlbyname` or `NSScreen::screens`. The first tests build a
 * `SimPlatform` by hand in an inner block, so that its destructor has run before they check that
 * the environment and the user defaults came back. The fixture tests use a ready `sim` and
 * `runtime` instead, and a few build a bare `SimSystem` to watch its own start or end. Tests that
 * touch process-wide state put it back themselves.
 */
#include "platform/sim/sim_platform.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/concurrency/concurrent_perform.h"
#include "platform/events/cg_event_tap.h"
#include "platform/events/keyboard_type.h"
#include "platform/events/secure_event_input.h"
#include "platform/events/text_input_source.h"
#include "platform/property_list.h"
#include "platform/sim/sim_test.h"
#include "platform/system/dyld.h"
#include "platform/system/files.h"
#include "platform/system/locale.h"
#include "platform/system/nl_language_recognizer.h"
#include "platform/system/ns_notification_center.h"
#include "platform/system/process_info.h"
#include "platform/system/sysctl.h"
#include "platform/system/time_zone.h"
#include "platform/system/user_defaults.h"
#include "platform/system/user_name.h"

namespace quillet::sim {
namespace {

// Takes readings before, during and after one platform's life. The key stored first has to vanish
// inside and return afterwards, while the key stored inside has to be gone.
TEST(SimPlatformTest, InstallsForItsLifeAndPutsEverythingBack) {
    const char* before = std::getenv("QUILLET_HOME");
    // Copied at once, because the platform calls `setenv` and the pointer from `getenv` need not
    // survive that. An unset variable becomes an empty string, as in the comparison after the
    // block.
    const std::string homeBefore = before ? before : "";
    UserDefaults::standard().setObject(std::string("kept"), "SimPlatformTest.key");
    const auto hostMemory = ProcessInfo::processInfo().physicalMemory();
    std::filesystem::path home;
    {
        // The inner block ends the platform's life at its brace; the checks below it depend on the
        // destructor having finished.
        SimPlatform sim;
        home = sim.home();
        EXPECT_EQ(std::getenv("QUILLET_HOME"), home.string());
        EXPECT_TRUE(std::filesystem::is_directory(home));
        EXPECT_FALSE(UserDefaults::standard().objectForKey("SimPlatformTest.key"));  // empty domains
        EXPECT_EQ(ProcessInfo::processInfo().physicalMemory(), SimSystem::kDefaultMemory);
        sim.desktop().permissions().accessibility = false;
        EXPECT_FALSE(AXIsProcessTrusted());
        UserDefaults::standard().setObject(std::string("dropped"), "SimPlatformTest.other");
    }
    // A null from `getenv` cannot be made into a `std::string`, hence the test first. Unset and
    // empty count as equal here.
    EXPECT_EQ(std::getenv("QUILLET_HOME") ? std::string(std::getenv("QUILLET_HOME")) : "", homeBefore);
    EXPECT_FALSE(std::filesystem::exists(home));
    EXPECT_EQ(UserDefaults::standard().stringForKey("SimPlatformTest.key"), "kept");
    // Restoring replaces the whole domain with the saved dictionary, so a key written during the
    // session goes without being removed by name.
    EXPECT_FALSE(UserDefaults::standard().objectForKey("SimPlatformTest.other"));
    EXPECT_EQ(ProcessInfo::processInfo().physicalMemory(), hostMemory);
    EXPECT_TRUE(AXIsProcessTrusted());
    // By now the key sits in the process's own defaults, which outlive this test and would carry
    // it into later ones.
    UserDefaults::standard().removeObjectForKey("SimPlatformTest.key");
}

// The settings file of the standard domain in a home, as a program run with that QUILLET_HOME
// reads it.
std::filesystem::path standardDefaultsFile(const std::filesystem::path& home) {
    // Loaded first under the process's own home, as it is when a test runs alone: loaded under
    // the kept home it would already read that home's file.
    const std::string domainName(UserDefaults::standard().domainName());
    const char* before = std::getenv("QUILLET_HOME");
    // An owned copy, since the `setenv` that follows may invalidate the pointer. `nullopt` keeps
    // "was unset" apart from "was empty", so that the variable is unset again rather than set to
    // nothing.
    const std::optional<std::string> previous = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("QUILLET_HOME", home.c_str(), 1);
    // The path follows QUILLET_HOME at the moment of this call, so it has to stand between the
    // change of the variable and its return.
    std::filesystem::path file = UserDefaults::fileForDomain(domainName);
    if (previous) {
        ::setenv("QUILLET_HOME", previous->c_str(), 1);
    } else {
        ::unsetenv("QUILLET_HOME");
    }
    return file;
}

// The demo's home is a person's: what its settings hold is what the session reads (a stored
// thread count among them), and the process's own domains come back afterwards.
TEST(SimPlatformTest, AKeptHomeSettingsAreWhatTheSessionReads) {
    // A writable array, because `mkdtemp` overwrites the X's in place with the name it made.
    char pattern[] = "/tmp/quillet-kept-home-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::filesystem::path home = pattern;
    // Has to come before the platform is made: the call also loads the standard domain from the
    // process's own home, so that `install` finds a different file and really replaces the values.
    const std::filesystem::path file = standardDefaultsFile(home);
    // `std::ofstream` creates a file but not the folders above it.
    std::filesystem::create_directories(file.parent_path());
    {
        PropertyList::Dictionary stored;
        stored.emplace("GenerationManager_llamaThreadCount", PropertyList(std::int64_t{2}));
        const Bytes bytes = PropertyListSerialization::data(PropertyList(std::move(stored)));
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the platform reads it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    UserDefaults::standard().setObject(std::string("kept"), "SimPlatformTest.key");
    {
        SimPlatform sim(SimPlatform::Options{.home = home});
        // The stored 2 travels from the file through `storedDomain` into the standard domain; the
        // process's own key is absent because the domain is replaced, not merged.
        EXPECT_EQ(UserDefaults::standard().integerForKey("GenerationManager_llamaThreadCount"), 2);
        EXPECT_FALSE(UserDefaults::standard().objectForKey("SimPlatformTest.key")) << "not the process's own";
    }
    EXPECT_EQ(UserDefaults::standard().stringForKey("SimPlatformTest.key"), "kept");
    EXPECT_FALSE(UserDefaults::standard().objectForKey("GenerationManager_llamaThreadCount"));
    EXPECT_TRUE(std::filesystem::exists(file)) << "the home's settings stay";
    UserDefaults::standard().removeObjectForKey("SimPlatformTest.key");
    // A kept home is not removed by the platform, so the test does it. The `error_code` overload
    // keeps a failed clean-up from throwing.
    std::error_code error;
    std::filesystem::remove_all(home, error);
}

class SimSystemTest : public SimTest {};

// Pins the values a new simulated system starts with; tests that set nothing rely on them. The
// shifts count in GiB: `16ull << 30` is 17179869184 bytes.
TEST_F(SimSystemTest, StartsAsOneFixedMac) {
    EXPECT_EQ(sysctlbyname("machdep.cpu.brand_string")->string(), "Apple M2 Pro");
    EXPECT_EQ(sysctlbyname("hw.cputype")->integer<std::int32_t>(), CPU_TYPE_ARM64);
    EXPECT_EQ(sysctlbyname("hw.cpusubtype")->integer<std::int32_t>(), CPU_SUBTYPE_ARM64E);
    EXPECT_EQ(sysctl(std::vector<int>{CTL_HW, HW_MEMSIZE})->integer<std::uint64_t>(), 16ull << 30);
    EXPECT_EQ(sysctl(std::vector<int>{CTL_KERN, KERN_OSVERSION})->string(), "24F74");
    EXPECT_EQ(ProcessInfo::processInfo().operatingSystemVersion(), (OperatingSystemVersion{15, 5, 0}));
    // Ten cores are simulated, but never more than the host has threads: a host with 4 gives 4,
    // one with 32 gives 10.
    EXPECT_EQ(ProcessInfo::processInfo().processorCount(), std::min(10, hostThreadCount()));
    EXPECT_EQ(Locale::current().identifier(), "en_US");
    EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"en-US"});
    EXPECT_EQ(volumeAvailableCapacity("/"), 200ull << 30);
}

TEST(SimSystemCoresTest, TheMachineHasNoMoreCoresThanTheHostHasThreads) {
    // This thread on at most three of its CPUs, as `taskset` would start the process.
    cpu_set_t all;
    // Process id 0 means the calling thread. Its full mask is kept for putting back below.
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    // Takes the lowest permitted CPUs until three are set. With CPUs 2 to 7 permitted the result
    // is {2, 3, 4}; with a single one permitted it is just that one, and the expected count drops
    // to 1.
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&narrow) < 3; ++cpu) {
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &narrow);
    }
    const std::int32_t host = CPU_COUNT(&narrow);
    ASSERT_EQ(::sched_setaffinity(0, sizeof narrow, &narrow), 0);
    // Built while the thread is narrowed. The checks come after the full mask is back and still
    // expect the narrow count, so the system has to take its count at construction and keep it.
    SimSystem system;
    // Put back before the checks, so that a failing one cannot leave the thread narrowed for later
    // tests.
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(system.processorCount(), host);
    EXPECT_EQ(system.activeProcessorCount(), host);
    for (const char* name : {"hw.ncpu", "hw.physicalcpu", "hw.logicalcpu"}) {
        const auto value = system.sysctl(*sysctlnametomib(name));
        ASSERT_TRUE(value) << name;
        EXPECT_EQ(value->integer<std::int32_t>(), host) << name;
    }
}

// Sets everything first and reads afterwards, so that a setter which disturbed another's value
// would show. `nullopt` stands for a fact the machine cannot give, and reading it then yields
// nothing rather than a default.
TEST_F(SimSystemTest, EveryFactIsSettable) {
    sim.system().setChipName("Apple M4 Max");
    sim.system().setSysctl("hw.model", std::nullopt);
    sim.system().setPhysicalMemory(8ull << 30);
    // Eight processors, six of them active: both `hw.logicalcpu` and `activeProcessorCount` follow
    // the second number.
    sim.system().setProcessorCount(8, 6);
    sim.system().setOperatingSystemVersion({26, 0, 1});
    sim.system().setLocale("de_CH");
    sim.system().setPreferredLanguages({});
    sim.system().setVolumeAvailableCapacity(std::nullopt);
    sim.system().setLoadedImages({"/a.dylib", std::nullopt});

    EXPECT_EQ(sysctlbyname("machdep.cpu.brand_string")->string(), "Apple M4 Max");
    EXPECT_FALSE(sysctlbyname("hw.model"));
    EXPECT_EQ(sysctlbyname("hw.memsize")->integer<std::uint64_t>(), 8ull << 30);
    EXPECT_EQ(sysctlbyname("hw.logicalcpu")->integer<std::int32_t>(), 6);
    EXPECT_EQ(ProcessInfo::processInfo().activeProcessorCount(), 6);
    EXPECT_EQ(ProcessInfo::processInfo().operatingSystemVersion().majorVersion, 26);
    EXPECT_EQ(Locale::current().regionCode(), "CH");
    EXPECT_TRUE(Locale::preferredLanguages().empty());
    EXPECT_FALSE(volumeAvailableCapacity("/"));
    // An image without a name still takes its place in the count; only the lookup of its name
    // comes back empty.
    EXPECT_EQ(_dyld_image_count(), 2u);
    EXPECT_EQ(_dyld_get_image_name(0), "/a.dylib");
    EXPECT_FALSE(_dyld_get_image_name(1));
    // A name the simulated system does not know is refused with an exception, so a misspelt one
    // fails the test instead of being stored unread.
    EXPECT_THROW(sim.system().setSysctl("hw.nothing", SysctlValue::text("x")), std::invalid_argument);
}

TEST_F(SimSystemTest, AWakeFromASimulatedSleepPostsTheWorkspacesWakeOnce) {
    int posted = 0;
    auto token = NSWorkspace::shared().notificationCenter().addObserver(
        std::string(NSWorkspaceDidWakeNotification), nullptr, nullptr, [&](const NSNotification&) { ++posted; });
    // `advance` moves time with the machine awake, `simulateSleep` moves it across a sleep. Only
    // the second posts, and once for the whole eight hours.
    runtime.advance(std::chrono::hours(1));
    EXPECT_EQ(posted, 0) << "time passing awake is no wake";
    runtime.simulateSleep(std::chrono::hours(8));
    EXPECT_EQ(posted, 1);
}

// A new state can be read at once, but its notification waits for the main queue, so each count is
// taken after `runUntilIdle`.
TEST_F(SimSystemTest, TheThermalStateIsSettableAndPostsItsChanges) {
    int posted = 0;
    const void* sender = nullptr;
    auto token = NSNotificationCenter::defaultCenter().addObserver(
        std::string(NSProcessInfoThermalStateDidChangeNotification), nullptr, nullptr, [&](const NSNotification& note) {
            ++posted;
            sender = note.object;
        });
    EXPECT_EQ(ProcessInfo::processInfo().thermalState(), ProcessInfo::ThermalState::nominal);

    sim.system().setThermalState(ThermalState::serious);
    EXPECT_EQ(ProcessInfo::processInfo().thermalState(), ProcessInfo::ThermalState::serious);
    EXPECT_EQ(posted, 0);  // on the next main-queue turn
    runtime.runUntilIdle();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(sender, &ProcessInfo::processInfo());

    // Setting the state it already has is no change and posts nothing: the count stays at 1.
    sim.system().setThermalState(ThermalState::serious);
    runtime.runUntilIdle();
    EXPECT_EQ(posted, 1);

    // Two changes before the queue runs are not merged: 1 + 2 = 3 posts, though a reader finds
    // only the last state, `fair`.
    sim.system().setThermalState(ThermalState::critical);
    sim.system().setThermalState(ThermalState::fair);
    runtime.runUntilIdle();
    EXPECT_EQ(posted, 3);
    EXPECT_EQ(ProcessInfo::processInfo().thermalState(), ProcessInfo::ThermalState::fair);
}

TEST_F(SimSystemTest, TheUserNamesAreSettable) {
    EXPECT_EQ(NSUserName(), "sim");
    EXPECT_EQ(NSFullUserName(), "Sim User");
    sim.system().setUserName("ada");
    sim.system().setFullUserName("Ada Lovelace");
    EXPECT_EQ(NSUserName(), "ada");
    EXPECT_EQ(NSFullUserName(), "Ada Lovelace");
}

// `proc_name` answers from the names and `kern.proc.pid` from the records; 501 has only a name and
// 502 only a record, so neither may fill in for the other.
TEST_F(SimSystemTest, ProcessNamesAndRecordsAreSeparateSources) {
    sim.system().setProcessName(501, "Typist");
    sim.system().setProcessRecord(502, "recorded");
    char name[8];
    // The result is the length without the terminator: six letters and a null fit the eight bytes.
    EXPECT_EQ(proc_name(501, name, sizeof name), 6);
    EXPECT_STREQ(name, "Typist");
    EXPECT_EQ(proc_name(502, name, sizeof name), 0);
    EXPECT_EQ(proc_name(501, name, 4), 3);  // truncated to the buffer
    EXPECT_STREQ(name, "Typ");
    EXPECT_EQ(KinfoProc::shortCommandName(sysctlbyname("kern.proc.pid.502")->raw()), "recorded");
    // A process without a record gives a value of size 0, not a missing value, so the result may
    // be dereferenced.
    EXPECT_EQ(sysctlbyname("kern.proc.pid.501")->size(), 0u);
}

// The zone is set twice to show that the end of the system brings back the zone from before it,
// not the one set first.
TEST(SimSystemTimeZoneTest, TheZoneIsIcusDefaultUntilTheSystemGoes) {
    const std::string before = TimeZone::current().identifier();
    {
        SimSystem system;
        system.setTimeZone("Asia/Kolkata");
        // Kolkata is 5 hours 30 minutes ahead: 5.5 × 3600 = 19800 seconds.
        EXPECT_EQ(TimeZone::current().secondsFromGMT(Date{0}), 19800);
        system.setTimeZone("America/New_York");
        EXPECT_EQ(TimeZone::current().identifier(), "America/New_York");
    }
    EXPECT_EQ(TimeZone::current().identifier(), before);
}

TEST(SimSystemLanguageTest, ScriptedAnswersHoldUntilTheSystemGoes) {
    const std::string text = "Thanks for the notes on the draft, I will send it back before the meeting.";
    // Makes a new recogniser for each call, so no text or result carries over from the one before.
    auto dominant = [&] {
        NLLanguageRecognizer recognizer;
        recognizer.processString(text);
        return recognizer.dominantLanguage();
    };
    {
        SimSystem system;
        EXPECT_EQ(dominant(), "en");  // CLD2 while nothing is scripted
        system.languageRecognition().scriptHypotheses(text, {{"nl", 0.6}});
        EXPECT_EQ(dominant(), "nl");
        // The text appears twice because both calls inside the block are recorded, the unscripted
        // one as well as the scripted one.
        EXPECT_EQ(system.languageRecognition().recognized(), (std::vector<std::string>{text, text}));
    }
    EXPECT_EQ(dominant(), "en");
}

class SimDesktopTest : public SimTest {};

TEST_F(SimDesktopTest, ScreensAndAppearance) {
    sim.desktop().setScreens(
        {{CGRect(0, 0, 1512, 982), std::nullopt, 2}, {CGRect(1512, 0, 1920, 1080), std::nullopt, 1}});
    const auto screens = NSScreen::screens();
    ASSERT_EQ(screens.size(), 2u);
    // The menu bar takes 24 points from the first screen: 982 - 24 = 958. The second screen has
    // none, so its visible frame is its whole frame.
    EXPECT_EQ(screens[0].visibleFrame(), CGRect(0, 0, 1512, 958));  // less the menu bar
    EXPECT_EQ(screens[1].visibleFrame(), screens[1].frame());
    EXPECT_EQ(NSScreen::main()->frame().size.width, 1512);

    // With no screens there is no main one either; callers have to cope with an empty result.
    sim.desktop().setScreens({});
    EXPECT_FALSE(NSScreen::main());

    EXPECT_EQ(NSApplication::shared().effectiveAppearance()->name(), NSAppearanceNameAqua);
    sim.desktop().setDarkMode(true);
    EXPECT_EQ(NSApplication::shared().effectiveAppearance()->name(), NSAppearanceNameDarkAqua);
}

// Separates asking about a permission from requesting it: one preflight and one request count as a
// single request, and the trust check counts a prompt only when called with `true` while trust is
// missing.
TEST_F(SimDesktopTest, PermissionsAndTheirRequests) {
    sim.desktop().permissions().screenRecording = false;
    EXPECT_FALSE(CGPreflightScreenCaptureAccess());
    EXPECT_FALSE(CGRequestScreenCaptureAccess());
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 1);
    EXPECT_TRUE(AXIsProcessTrustedWithOptions(false));
    EXPECT_EQ(sim.desktop().trustPrompts(), 0);
    sim.desktop().permissions().accessibility = false;
    EXPECT_FALSE(AXIsProcessTrustedWithOptions(true));
    EXPECT_EQ(sim.desktop().trustPrompts(), 1);
}

TEST_F(SimDesktopTest, ApplicationsByProcessIdentifier) {
    auto& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    // An explicit process identifier is used as given; without one, as for the editor, the desktop
    // assigns a number from 1000 up. The empty name reads back as no name at all.
    auto& tool = sim.desktop().launch({.name = "", .pid = 4321});
    EXPECT_GE(editor.pid(), 1000);
    EXPECT_EQ(NSRunningApplication::runningApplication(editor.pid())->localizedName(), "TextEdit");
    const auto nameless = NSRunningApplication::runningApplication(4321);
    ASSERT_TRUE(nameless);
    EXPECT_FALSE(nameless->bundleIdentifier());
    EXPECT_FALSE(nameless->localizedName());
    sim.desktop().terminate(tool);
    EXPECT_FALSE(NSRunningApplication::runningApplication(4321));
    EXPECT_EQ(NSRunningApplication::current()->bundleIdentifier(), "app.quillet.Quillet");
}

TEST_F(SimDesktopTest, TheTapTableListsForeignTapsInOrder) {
    sim.desktop().input().addForeignTap({.tappingProcess = 700, .enabled = true});
    sim.desktop().input().addForeignTap({.tappingProcess = 701, .enabled = false});
    sim.desktop().input().addForeignTap({.tappingProcess = 702});
    std::uint32_t count = 0;
    // With no buffer the call reports how many taps there are, disabled ones included.
    ASSERT_EQ(CGGetEventTapList(0, nullptr, &count), CGError::success);
    EXPECT_EQ(count, 3u);
    CGEventTapInformation taps[2];
    // With room for two of the three taps, the count becomes the number written, and the third is
    // left out.
    ASSERT_EQ(CGGetEventTapList(2, taps, &count), CGError::success);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(taps[0].tappingProcess, 700);
    EXPECT_FALSE(taps[1].enabled);
    EXPECT_NE(taps[0].eventTapID, taps[1].eventTapID);

    sim.desktop().input().failTapList(CGError::failure);
    EXPECT_EQ(CGGetEventTapList(0, nullptr, &count), CGError::failure);
    // A failing call also resets the count, which still held 2 from the call before.
    EXPECT_EQ(count, 0u);
}

TEST_F(SimDesktopTest, KeyboardLayoutAndType) {
    sim.desktop().keyboard().setLayout("com.apple.keylayout.German");
    sim.desktop().keyboard().setKeyboardType(kKeyboardTypeISO);
    auto source = TISCopyCurrentKeyboardLayoutInputSource();
    EXPECT_EQ(TISGetInputSourceProperty(*source, kTISPropertyLocalizedName), "German");
    EXPECT_EQ(KBGetLayoutType(LMGetKbdType()), kKeyboardISO);
    // An unknown layout throws, which differs from `removeLayout`: that is the way to get a
    // keyboard with no current layout.
    EXPECT_THROW(sim.desktop().keyboard().setLayout("com.example.nothing"), std::invalid_argument);
    sim.desktop().keyboard().removeLayout();
    EXPECT_FALSE(TISCopyCurrentKeyboardLayoutInputSource());
}

// Secure input is held by a process identifier, and `nullopt` means nobody holds it.
TEST_F(SimDesktopTest, SecureInputFollowsItsHolder) {
    EXPECT_FALSE(IsSecureEventInputEnabled());
    auto& terminal = sim.desktop().launch({.bundleIdentifier = "com.apple.Terminal", .name = "Terminal"});
    sim.desktop().setSecureInput(terminal.pid());
    EXPECT_TRUE(IsSecureEventInputEnabled());
    // Our own process holding it counts too: the system keeps the keys from everyone else.
    sim.desktop().setSecureInput(sim.desktop().ownApplication().pid());
    EXPECT_TRUE(IsSecureEventInputEnabled());
    sim.desktop().setSecureInput(std::nullopt);
    EXPECT_FALSE(IsSecureEventInputEnabled());
}

TEST_F(SimDesktopTest, OpenedURLsAreRecordedInOrderAndNeverOpened) {
    EXPECT_TRUE(NSWorkspace::shared().openURL(*URL::string("mailto:help@example.com?subject=Hi")));
    EXPECT_TRUE(NSWorkspace::shared().openURL(*URL::string("https://quillet.example/help")));
    const auto opened = sim.desktop().openedURLs();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].absoluteString(), "mailto:help@example.com?subject=Hi");
    EXPECT_EQ(opened[1].host(), "quillet.example");
    // Opening a link must not go through the process launcher either, so nothing is started on the
    // host.
    EXPECT_TRUE(sim.processLauncher().launched().empty());
    // Emptied before the refusal, so that the empty list at the end shows the refused address was
    // not recorded.
    sim.desktop().clearOpenedURLs();
    sim.desktop().refuseURLs(true);
    EXPECT_FALSE(NSWorkspace::shared().openURL(*URL::string("https://quillet.example/help")));
    EXPECT_TRUE(sim.desktop().openedURLs().empty());
}

}  // namespace
}  // namespace quillet::sim
