/*
 * Checks the name table in both directions, the parsing of process paths, the encoding of values
 * and the layout of process records. Nothing here depends on what a backend answers, since the one
 * read by name uses a name that the table rejects.
 */
#include "platform/system/sysctl.h"

#include <gtest/gtest.h>

#include <array>

namespace quillet {
namespace {

// A round trip through both lookups fails if two rows share a path, because the reverse lookup
// returns the first match.
TEST(SysctlTest, EveryNameAndItsPathNameEachOther) {
    for (const char* name :
         {"kern.osrelease", "kern.boottime", "kern.osversion", "hw.model", "hw.ncpu", "hw.memsize", "hw.physicalcpu",
          "hw.logicalcpu", "hw.cputype", "hw.cpusubtype", "machdep.cpu.brand_string"}) {
        const auto mib = sysctlnametomib(name);
        ASSERT_TRUE(mib) << name;
        EXPECT_EQ(sysctlmibtoname(*mib), name);
    }
    // The fixed paths the program reads by number.
    EXPECT_EQ(sysctlnametomib("kern.osversion"), (std::vector<int>{1, 65}));
    EXPECT_EQ(sysctlnametomib("hw.model"), (std::vector<int>{6, 2}));
    EXPECT_EQ(sysctlnametomib("hw.memsize"), (std::vector<int>{6, 24}));
    EXPECT_EQ(sysctlnametomib("kern.boottime"), (std::vector<int>{1, 21}));
}

TEST(SysctlTest, AProcessRecordIsNamedByItsPid) {
    EXPECT_EQ(sysctlnametomib("kern.proc.pid.4242"), (std::vector<int>{1, 14, 1, 4242}));
    const std::array<int, 4> path{1, 14, 1, 7};
    EXPECT_EQ(sysctlmibtoname(path), "kern.proc.pid");
    // In turn: no digits, trailing text, a negative number, a longer word in place of the dot, an
    // unknown name and an empty one.
    for (const char* bad :
         {"kern.proc.pid.", "kern.proc.pid.12x", "kern.proc.pid.-3", "kern.proc.pidx.1", "hw.nothing", ""}) {
        EXPECT_FALSE(sysctlnametomib(bad)) << bad;
    }
    EXPECT_FALSE(sysctlbyname("hw.nothing"));
}

TEST(SysctlTest, TextStopsAtTheFirstNulAndIntegersMustHaveTheirExactSize) {
    const auto text = SysctlValue::text("Apple M2");
    EXPECT_EQ(text.size(), 9u);  // with its NUL
    EXPECT_EQ(text.string(), "Apple M2");
    EXPECT_EQ(SysctlValue::bytes({'a', 0, 'b'}).string(), "a");
    EXPECT_EQ(SysctlValue::bytes({'a', 'b'}).string(), "ab");  // no NUL at all

    // This is CPU_TYPE_ARM64, 0x01000000 combined with 12. Four bytes read back as 32 bits, but
    // are refused as 64 instead of being widened.
    const auto value = SysctlValue::integer<std::int32_t>(0x100000C);
    EXPECT_EQ(value.integer<std::int32_t>(), 0x100000C);
    EXPECT_FALSE(value.integer<std::int64_t>());
    // Narrowing is refused as well, even though 1 would fit.
    EXPECT_FALSE(SysctlValue::integer<std::uint64_t>(1).integer<std::int32_t>());
}

TEST(SysctlTest, TheProcessRecordKeepsSixteenBytesOfTheCommandName) {
    const Bytes record = KinfoProc::record("a-very-long-command-name");
    EXPECT_EQ(record.size(), KinfoProc::kSize);
    EXPECT_EQ(KinfoProc::shortCommandName(record), "a-very-long-comm");
    EXPECT_EQ(KinfoProc::shortCommandName(KinfoProc::record("")), "");
    EXPECT_FALSE(KinfoProc::shortCommandName(Bytes{}));
    // A record that ends at byte 243, just where the name would begin, gives none, whereas a full
    // record with an empty name gives an empty string.
    EXPECT_FALSE(KinfoProc::shortCommandName(Bytes(KinfoProc::kCommandOffset, 0)));
}

}  // namespace
}  // namespace quillet
