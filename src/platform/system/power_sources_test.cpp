/*
 * Checks how sysfs-style folders become power-source readings, how the public calls pass those on,
 * and when a change reaches a run-loop source. Supplies are written as small attribute files under
 * a temporary folder, so no test depends on the machine's own hardware. The parameterised cases
 * cover the choice of providing type, and single tests cover the description fields and missing
 * information. The notification tests rewrite the files and move a manual clock from one poll to
 * the next.
 */
#include "platform/system/power_sources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/system/sysfs_power_sources.h"
#include "support/test_env.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// A supply's attribute files; the value kUnreadable makes the attribute a folder, which no
// read gets a line from.
using Supply = std::map<std::string, std::string>;
constexpr char kUnreadable[] = "<unreadable>";

// Adds to what is already under root: attributes of the same name are overwritten and others stay.
// A second call with one battery therefore acts as a change to that battery.
void writeSupplies(const fs::path& root, const std::map<std::string, Supply>& supplies) {
    for (const auto& [name, attributes] : supplies) {
        fs::create_directories(root / name);
        for (const auto& [attribute, value] : attributes) {
            if (value == kUnreadable) {
                fs::create_directories(root / name / attribute);
            } else {
                // The temporary stream closes at the end of the statement, so the value is on disk
                // before anything reads it.
                std::ofstream(root / name / attribute) << value << "\n";
            }
        }
    }
}

const Supply kAdapterOnline{{"type", "Mains"}, {"online", "1"}};
const Supply kAdapterOffline{{"type", "Mains"}, {"online", "0"}};
// Scope "System" marks the machine's own battery, in contrast to the "Device" scope of the mouse
// in the cases below.
Supply battery(const std::string& status, const std::string& capacity = "57") {
    return {{"type", "Battery"}, {"present", "1"}, {"status", status}, {"capacity", capacity}, {"scope", "System"}};
}

// One folder layout with the reading it must give. The two expectations are separate because they
// can differ: an adapter may be the provider while a battery reports that it is discharging.
struct SysfsCase {
    const char* name;
    std::map<std::string, Supply> supplies;
    std::optional<std::string> providingType;
    std::vector<std::string> sourceStates;  // "Power Source State" of each listed source
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on failure,
// not the bytes of the struct.
void PrintTo(const SysfsCase& c, std::ostream* os) { *os << c.name; }

class SysfsPowerSourcesReadTest : public ::testing::TestWithParam<SysfsCase> {};

TEST_P(SysfsPowerSourcesReadTest, GivesTheProvidingTypeAndTheSources) {
    const SysfsCase& c = GetParam();
    testing::TempDir root;
    writeSupplies(root.path(), c.supplies);
    const auto info = SysfsPowerSources::read(root.path());
    // Even a folder with no supplies gives a reading, one without a provider or sources. No
    // reading at all is kept for a folder that cannot be read.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->providingType, c.providingType);
    std::vector<std::string> states;
    for (const auto& source : info->sources) {
        // Both dereferences count on each listed source having this key with a string value.
        states.push_back(*source.at(kIOPSPowerSourceStateKey).as<std::string>());
    }
    EXPECT_EQ(states, c.sourceStates);
}

// Several rules meet in these cases. An online adapter wins over a discharging battery, as with
// the USB-C one, where the provider is "AC Power" though the battery's state is "Battery Power".
// With the adapter offline, one discharging battery is enough for "Battery Power", while an
// unknown or unreadable status falls back to "AC Power". A battery that is not present is left out
// of the list, and a supply with no type or with device scope adds neither a source nor a
// provider.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, SysfsPowerSourcesReadTest,
    ::testing::Values(
        SysfsCase{"LaptopDischarging",
                  {{"AC", kAdapterOffline}, {"BAT0", battery("Discharging")}},
                  "Battery Power",
                  {"Battery Power"}},
        SysfsCase{"LaptopCharging", {{"AC", kAdapterOnline}, {"BAT0", battery("Charging")}}, "AC Power", {"AC Power"}},
        SysfsCase{"LaptopFullWithoutAdapterEntry", {{"BAT0", battery("Full", "100")}}, "AC Power", {"AC Power"}},
        // One of two batteries discharges while the other idles, as some laptops do.
        SysfsCase{"TwoBatteriesOneDischarging",
                  {{"AC", kAdapterOffline}, {"BAT0", battery("Unknown")}, {"BAT1", battery("Discharging")}},
                  "Battery Power",
                  {"AC Power", "Battery Power"}},
        SysfsCase{
            "UsbCAdapterOnline",
            {{"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "1"}}}, {"BAT0", battery("Discharging")}},
            "AC Power",
            {"Battery Power"}},
        SysfsCase{"DesktopWithoutSupplies", {}, std::nullopt, {}},
        SysfsCase{"DesktopWithAdapterOnly", {{"ACAD", kAdapterOnline}}, "AC Power", {}},
        // A mouse's battery is no power source of the machine.
        SysfsCase{"DesktopWithAPeripheralBattery",
                  {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}}}},
                  std::nullopt,
                  {}},
        SysfsCase{"UpsOnline",
                  {{"ups", {{"type", "UPS"}, {"online", "1"}, {"status", "Charging"}}}},
                  "AC Power",
                  {"AC Power"}},
        SysfsCase{"UpsOnItsBattery",
                  {{"ups", {{"type", "UPS"}, {"online", "0"}, {"status", "Discharging"}}}},
                  "UPS Power",
                  {"Battery Power"}},
        // Odd or unreadable values count as external power.
        SysfsCase{"AdapterOnlineUnreadable",
                  {{"AC", {{"type", "Mains"}, {"online", kUnreadable}}}, {"BAT0", battery("Discharging")}},
                  "AC Power",
                  {"Battery Power"}},
        SysfsCase{"AdapterOnlineMissing",
                  {{"AC", {{"type", "Mains"}}}, {"BAT0", battery("Discharging")}},
                  "AC Power",
                  {"Battery Power"}},
        SysfsCase{
            "BatteryStatusUnknown", {{"AC", kAdapterOffline}, {"BAT0", battery("Unknown")}}, "AC Power", {"AC Power"}},
        SysfsCase{"BatteryStatusUnreadable",
                  {{"AC", kAdapterOffline}, {"BAT0", battery(kUnreadable)}},
                  "AC Power",
                  {"AC Power"}},
        SysfsCase{
            "BatteryNotPresent",
            {{"AC", kAdapterOffline}, {"BAT0", {{"type", "Battery"}, {"present", "0"}, {"status", "Discharging"}}}},
            "AC Power",
            {}},
        SysfsCase{"SupplyWithoutType", {{"BAT0", {{"status", "Discharging"}}}}, std::nullopt, {}}),
    [](const ::testing::TestParamInfo<SysfsCase>& tested) { return std::string(tested.param.name); });

// Covers the three ways a charge level can turn out: read directly, worked out from the energy
// counters, or left out.
TEST(SysfsPowerSourcesTest, DescribesABatteryAsThePlatformDoes) {
    testing::TempDir root;
    writeSupplies(
        root.path(),
        {{"BAT0", battery("Charging", "57")},
         // No "capacity": the energy counters give the percentage.
         {"BAT1", {{"type", "Battery"}, {"status", "Discharging"}, {"energy_now", "30000"}, {"energy_full", "40000"}}},
         {"BAT2", battery("Full", "junk")}});
    const auto info = SysfsPowerSources::read(root.path());
    ASSERT_TRUE(info);
    // Fatal on failure, since the sources are indexed below. The indexes rely on the batteries
    // being listed as BAT0, BAT1, BAT2.
    ASSERT_EQ(info->sources.size(), 3u);
    const auto& charging = info->sources[0];
    EXPECT_EQ(charging.at(kIOPSNameKey), PropertyList("BAT0"));
    EXPECT_EQ(charging.at(kIOPSTypeKey), PropertyList(kIOPSInternalBatteryType));
    EXPECT_EQ(charging.at(kIOPSIsPresentKey), PropertyList(true));
    EXPECT_EQ(charging.at(kIOPSIsChargingKey), PropertyList(true));
    EXPECT_EQ(charging.at(kIOPSCurrentCapacityKey), PropertyList(57));
    EXPECT_EQ(charging.at(kIOPSMaxCapacityKey), PropertyList(100));
    // 30000 of 40000 is 75 percent.
    EXPECT_EQ(info->sources[1].at(kIOPSCurrentCapacityKey), PropertyList(75));
    EXPECT_EQ(info->sources[1].at(kIOPSIsChargingKey), PropertyList(false));
    // "junk" is not a number and this battery has no energy counters, so the key is absent. A
    // reader must therefore check for it and not assume a level.
    EXPECT_FALSE(info->sources[2].contains(kIOPSCurrentCapacityKey));
}

TEST(SysfsPowerSourcesTest, AFolderThatCannotBeReadGivesNoInformation) {
    testing::TempDir root;
    EXPECT_FALSE(SysfsPowerSources::read(root.path() / "missing"));
    // Installed for this test's scope, so the public calls below meet a backend that has nothing
    // to give.
    const ScopedInstall backend(&PowerSourcesBackend::install,
                                std::make_shared<SysfsPowerSources>(root.path() / "missing"));
    const auto info = IOPSCopyPowerSourcesInfo();
    EXPECT_FALSE(info);
    // A null reading is valid input to the calls that take one: they answer with none or an empty
    // list.
    EXPECT_FALSE(IOPSGetProvidingPowerSourceType(info));
    EXPECT_TRUE(IOPSCopyPowerSourcesList(info).empty());
}

TEST(PowerSourcesTest, TheCallsReadTheInstalledBackend) {
    testing::TempDir root;
    writeSupplies(root.path(), {{"AC", kAdapterOffline}, {"BAT0", battery("Discharging", "40")}});
    // The calls take no backend argument, so installing one is how a test directs them to its own
    // folder.
    const ScopedInstall backend(&PowerSourcesBackend::install, std::make_shared<SysfsPowerSources>(root.path()));
    const auto info = IOPSCopyPowerSourcesInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(IOPSGetProvidingPowerSourceType(info), kIOPMBatteryPowerKey);
    const auto list = IOPSCopyPowerSourcesList(info);
    // Fatal on failure, because list[0] is used next.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(IOPSGetPowerSourceDescription(info, list[0])->at(kIOPSCurrentCapacityKey), PropertyList(40));
    // Index 1 is one past the end of a list of one, the nearest value the bounds check must
    // refuse.
    EXPECT_FALSE(IOPSGetPowerSourceDescription(info, {1}));
}

// The notification source over sysfs: a main-queue timer reads again every five seconds and
// the source's job runs when the reading changed.
class SysfsPowerSourcesNotificationTest : public ::testing::Test {
protected:
    // The callback type is a plain function pointer, so this is a static member and the counter
    // arrives through the context. The cast is valid because the fixture registers a shared int.
    static void count(const std::shared_ptr<void>& context) { ++*static_cast<int*>(context.get()); }

    CFRunLoopSourceRef makeSource() {
        // The context is held weakly, so the fixture's own calls pointer is what keeps the counter
        // alive and the callback running.
        auto source = IOPSNotificationCreateRunLoopSource(&count, calls);
        // Creating a source does not attach it to a run loop; without this step its signalled job
        // would have nowhere to run.
        if (source) CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopDefaultMode);
        return source;
    }
    void write(const std::string& status) { writeSupplies(root.path(), {{"BAT0", battery(status)}}); }

    // The member order matters. The runtime comes first and so is destroyed last, after the
    // backend that uses its timer; root precedes the backend that takes its path, and the backend
    // precedes the scope that installs it.
    ManualRuntime runtime;
    testing::TempDir root;
    std::shared_ptr<SysfsPowerSources> backend = std::make_shared<SysfsPowerSources>(root.path());
    ScopedInstall<std::shared_ptr<PowerSourcesBackend>> install{&PowerSourcesBackend::install, backend};
    std::shared_ptr<int> calls = std::make_shared<int>(0);
};

TEST_F(SysfsPowerSourcesNotificationTest, FiresAfterAChangeIsReadAndNotOtherwise) {
    // Written before the source exists, so the first poll finds the same state and has nothing to
    // report.
    write("Charging");
    const auto source = makeSource();
    ASSERT_TRUE(source);
    runtime.advance(SysfsPowerSources::kPollInterval);
    EXPECT_EQ(*calls, 0) << "nothing changed";
    write("Discharging");
    // One millisecond short of the next poll: the file has changed, but nobody has read it yet.
    // The single millisecond added below completes the interval.
    runtime.advance(SysfsPowerSources::kPollInterval - std::chrono::milliseconds(1));
    EXPECT_EQ(*calls, 0) << "not read yet";
    runtime.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(*calls, 1);
    // A change of charge is a change of the information too.
    writeSupplies(root.path(), {{"BAT0", battery("Discharging", "56")}});
    // The status stays "Discharging" and the capacity drops from 57 to 56, which is enough to make
    // the readings differ.
    runtime.advance(SysfsPowerSources::kPollInterval);
    EXPECT_EQ(*calls, 2);
    // Three more polls of unchanged files leave the count at 2, so a change is reported once and
    // not at each later reading.
    runtime.advance(SysfsPowerSources::kPollInterval * 3);
    EXPECT_EQ(*calls, 2);
}

TEST_F(SysfsPowerSourcesNotificationTest, AGoneContextIsNotCalledAndTheTimerStopsWithTheLastSource) {
    write("Charging");
    const auto source = makeSource();
    // Lets the test see the counter go without keeping it alive.
    const std::weak_ptr<int> weak = calls;
    // Drops the one strong reference to the counter. The source itself is still valid, so the next
    // change signals it and the job finds an expired context.
    calls.reset();
    write("Discharging");
    runtime.advance(SysfsPowerSources::kPollInterval);
    EXPECT_TRUE(weak.expired());  // and the callback, which would dereference it, never ran

    // From here the notifier prunes the source, although the test still holds a pointer to it.
    CFRunLoopSourceInvalidate(source);
    // Changes the files once more, so the next poll has a new reading to report but no source left
    // to report it to.
    write("Charging");
    runtime.advance(SysfsPowerSources::kPollInterval);
    // The timer stopped at that reading: past its next turn, nothing is due any more.
    runtime.advance(SysfsPowerSources::kPollInterval);
    // With no deadline pending in the manual runtime, no repeating timer has been left behind.
    EXPECT_FALSE(runtime.nextDeadline()) << "no source is left to read for";

    // A new source starts reading again.
    calls = std::make_shared<int>(0);
    // Created while the files say "Charging", so the write below is the first change it can see,
    // and one poll gives one call. The list was empty by then, which is what makes the backend
    // start its timer again.
    const auto again = makeSource();
    write("Discharging");
    runtime.advance(SysfsPowerSources::kPollInterval);
    EXPECT_EQ(*calls, 1);
}

TEST_F(SysfsPowerSourcesNotificationTest, NoCallbackGivesNoSource) {
    // The null callback is refused before the backend is asked, so nothing is registered.
    EXPECT_FALSE(IOPSNotificationCreateRunLoopSource(nullptr, calls));
}

}  // namespace
}  // namespace quillet
