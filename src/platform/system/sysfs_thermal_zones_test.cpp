/*
 * Checks the thermal rating against fake sysfs trees built in temporary folders. Each table case
 * describes its zones as maps of attribute names to values; the parameterised test writes them to
 * disk, reads the folder and compares the state. A separate test covers roots and zones that are
 * not the folders the reader expects.
 */
#include "platform/system/sysfs_thermal_zones.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "support/test_env.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// A zone's attribute files; the value kUnreadable makes the attribute a folder, which no read
// gets a line from.
using Zone = std::map<std::string, std::string>;
constexpr char kUnreadable[] = "<unreadable>";

void writeZones(const fs::path& root, const std::map<std::string, Zone>& zones) {
    for (const auto& [name, attributes] : zones) {
        fs::create_directories(root / name);
        for (const auto& [attribute, value] : attributes) {
            // A folder in the attribute's place fails the read whichever user runs the tests,
            // whereas permission bits would not stop root.
            if (value == kUnreadable) {
                fs::create_directories(root / name / attribute);
            } else {
                // The value ends in a newline, as sysfs attributes do; the temporary stream closes
                // at the end of the statement, so the file is complete before it is read.
                std::ofstream(root / name / attribute) << value << "\n";
            }
        }
    }
}

// A processor zone as laptops have it: passive at 90 °C, critical at 105 °C, a fan at 60 °C.
Zone processor(const std::string& temp) {
    // The temperature is passed as text in millidegrees, so that cases can also give values that
    // are not numbers. With these trip points fair starts at 85000, five degrees under the passive
    // 90000.
    return {{"type", "x86_pkg_temp"},
            {"mode", "enabled"},
            {"temp", temp},
            {"trip_point_0_type", "active"},
            {"trip_point_0_temp", "60000"},
            {"trip_point_1_type", "passive"},
            {"trip_point_1_temp", "90000"},
            {"trip_point_2_type", "critical"},
            {"trip_point_2_temp", "105000"}};
}

// The zone with some attributes replaced.
Zone with(Zone zone, const Zone& changes) {
    // zone is a copy, so the caller's stays as it was; an attribute it lacks is added.
    for (const auto& [attribute, value] : changes) zone[attribute] = value;
    return zone;
}

struct ThermalCase {
    const char* name;
    std::map<std::string, Zone> zones;
    ThermalState state;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures, where
// it would otherwise dump the struct's raw bytes.
void PrintTo(const ThermalCase& c, std::ostream* os) { *os << c.name; }

class SysfsThermalZonesTest : public ::testing::TestWithParam<ThermalCase> {};

TEST_P(SysfsThermalZonesTest, WeighsTheZonesAgainstTheirTripPoints) {
    const ThermalCase& c = GetParam();
    // A fresh folder for each case keeps the zones of one case out of another.
    testing::TempDir root;
    writeZones(root.path(), c.zones);
    EXPECT_EQ(SysfsThermalZones::read(root.path()), c.state);
}

// Several cases use values that would give another state if the bad input were let through.
// UnreadableTemperature lowers the passive trip point to 1000, so a reading taken as 0 would fall
// within the 5000 margin and give fair. The 110000 of DisabledZone and TemperatureWithTrailingText
// would be critical against 105000, and in UnsetTripPoints 30000 lies above both markers. In
// UnreadableCriticalTripPoint, 107000 is past the lost 105000 point, but the passive one at 90000
// still makes it serious.
INSTANTIATE_TEST_SUITE_P(
    Zones, SysfsThermalZonesTest,
    ::testing::Values(
        ThermalCase{"NoZones", {}, ThermalState::nominal},
        ThermalCase{"OnlyCoolingDevices", {{"cooling_device0", {{"cur_state", "3"}}}}, ThermalState::nominal},
        ThermalCase{"CoolEvenWithTheFanRunning", {{"thermal_zone0", processor("70000")}}, ThermalState::nominal},
        ThermalCase{"JustOutsideTheFairMargin", {{"thermal_zone0", processor("84999")}}, ThermalState::nominal},
        ThermalCase{"FiveDegreesBelowPassive", {{"thermal_zone0", processor("85000")}}, ThermalState::fair},
        ThermalCase{"AtThePassiveTripPoint", {{"thermal_zone0", processor("90000")}}, ThermalState::serious},
        ThermalCase{"PassiveTripPointExceeded", {{"thermal_zone0", processor("97500")}}, ThermalState::serious},
        ThermalCase{"CriticalTripPointReached", {{"thermal_zone0", processor("105000")}}, ThermalState::critical},
        ThermalCase{
            "HotTripPointExceeded",
            {{"thermal_zone0", {{"temp", "81000"}, {"trip_point_0_type", "hot"}, {"trip_point_0_temp", "80000"}}}},
            ThermalState::critical},
        ThermalCase{
            "OnlyAnActiveTripPointExceeded",
            {{"thermal_zone0", {{"temp", "99000"}, {"trip_point_0_type", "active"}, {"trip_point_0_temp", "50000"}}}},
            ThermalState::nominal},
        // The hotter processor is far from its trip points; the battery has passed its own.
        ThermalCase{"TheMostPressedZoneWins",
                    {{"thermal_zone0", processor("80000")},
                     {"thermal_zone1",
                      {{"type", "battery"},
                       {"temp", "47000"},
                       {"trip_point_0_type", "passive"},
                       {"trip_point_0_temp", "45000"}}}},
                    ThermalState::serious},
        ThermalCase{"TripPointsNumberedWithGaps",
                    {{"thermal_zone0",
                      {{"temp", "96000"},
                       {"trip_point_3_type", "passive"},
                       {"trip_point_3_temp", "95000"},
                       {"trip_point_12_type", "critical"},
                       {"trip_point_12_temp", "110000"}}}},
                    ThermalState::serious},
        ThermalCase{"DisabledZone",
                    {{"thermal_zone0", with(processor("110000"), {{"mode", "disabled"}})}},
                    ThermalState::nominal},
        // Drivers mark trip points they do not use with 0 or below absolute zero.
        ThermalCase{"UnsetTripPoints",
                    {{"thermal_zone0",
                      {{"temp", "30000"},
                       {"trip_point_0_type", "critical"},
                       {"trip_point_0_temp", "0"},
                       {"trip_point_1_type", "hot"},
                       {"trip_point_1_temp", "-274000"}}}},
                    ThermalState::nominal},
        ThermalCase{"UnreadableTemperature",
                    {{"thermal_zone0", with(processor("0"), {{"temp", kUnreadable}, {"trip_point_1_temp", "1000"}})}},
                    ThermalState::nominal},
        ThermalCase{"TemperatureNotANumber", {{"thermal_zone0", processor("N/A")}}, ThermalState::nominal},
        ThermalCase{"TemperatureWithTrailingText", {{"thermal_zone0", processor("110000 mC")}}, ThermalState::nominal},
        // An unreadable trip point is skipped; the zone's other trip points still count.
        ThermalCase{"UnreadableCriticalTripPoint",
                    {{"thermal_zone0", with(processor("107000"), {{"trip_point_2_temp", kUnreadable}})}},
                    ThermalState::serious},
        ThermalCase{"UnreadableTripType",
                    {{"thermal_zone0", with(processor("107000"),
                                            {{"trip_point_2_type", kUnreadable}, {"trip_point_1_type", kUnreadable}})}},
                    ThermalState::nominal},
        ThermalCase{"UnreadableZoneBesideAReadableOne",
                    {{"thermal_zone0", {{"temp", kUnreadable}}}, {"thermal_zone1", processor("88000")}},
                    ThermalState::fair}));

TEST(SysfsThermalZonesReadTest, AMissingOrUnreadableRootIsNominal) {
    testing::TempDir dir;
    // Opening the missing folder sets an error code, so the reader's loop never starts.
    EXPECT_EQ(SysfsThermalZones::read(dir.path() / "absent"), ThermalState::nominal);
    // The text names a zone, but the reader goes by folder entries, and a plain file has none.
    std::ofstream(dir.path() / "file") << "thermal_zone0\n";
    EXPECT_EQ(SysfsThermalZones::read(dir.path() / "file"), ThermalState::nominal);
    // A zone that is a file rather than a folder.
    std::ofstream(dir.path() / "thermal_zone0") << "105000\n";
    // The entry's name matches, yet no path below a plain file can be opened, so the zone has no
    // temperature and is skipped.
    EXPECT_EQ(SysfsThermalZones::read(dir.path()), ThermalState::nominal);
}

}  // namespace
}  // namespace quillet
