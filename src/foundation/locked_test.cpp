/*
 * Tests a box that hands its value to a closure while a lock is held: results and exceptions pass
 * out of withLock, value() gives a snapshot, and debugDescription() renders the content as text.
 * Two tests start threads, so that missing exclusion can show as a torn pair or a lost increment.
 * The last tests pin the text for strings, numbers, containers, optionals, enumerations and types
 * without a description.
 */
#include "foundation/locked.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillet {
namespace {

TEST(Locked, WithLockChangesTheValueInPlaceAndReturnsTheBodysResult) {
    Locked<std::vector<int>> box;
    std::size_t size = box.withLock([](std::vector<int>& v) {
        v.push_back(1);
        v.push_back(2);
        return v.size();
    });
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(box.value(), (std::vector<int>{1, 2}));
    // This generic body returns nothing, so withLock must accept void results too.
    box.withLock([](auto& v) { v.clear(); });
    EXPECT_TRUE(box.value().empty());
}

TEST(Locked, ConstBoxesCanBeReadUnderTheLock) {
    // The box is const, so the call below compiles only if withLock can be used on a const object.
    const Locked<std::string> box(std::string("abc"));
    std::size_t n = box.withLock([](const std::string& s) { return s.size(); });
    EXPECT_EQ(n, 3u);
}

TEST(Locked, ABodyThatThrowsLeavesTheLockFreeAndItsChangesInPlace) {
    Locked<int> box(1);
    EXPECT_THROW(box.withLock([](int& v) {
        // The write precedes the throw: 5 must survive, since nothing rolls the value back to 1.
        v = 5;
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    int seen = box.withLock([](int& v) { return v; });  // would deadlock if the lock were held
    EXPECT_EQ(seen, 5);
}

TEST(Locked, TheErrorPassesUnchanged) {
    // Custom has no base class, so a handler that translated standard exceptions or wrapped the
    // error would be noticed.
    struct Custom {
        int code;
    };
    Locked<int> box(0);
    try {
        box.withLock([](int&) { throw Custom{42}; });
        FAIL();
    } catch (const Custom& c) {
        EXPECT_EQ(c.code, 42);
    }
}

TEST(Locked, ValueIsNeverAMixtureOfOldAndNew) {
    struct Pair {
        long a = 0;
        long b = 0;
    };
    Locked<Pair> box;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The initial pair {0, 0} also satisfies a == -b, so the reader may run before the first
        // write.
        for (long i = 1; !stop; ++i) {
            // Both stores happen under one lock; a copy taken between them could show a = 5 with b
            // = -4.
            box.withLock([i](Pair& p) {
                p.a = i;
                p.b = -i;
            });
        }
    });
    for (int i = 0; i < 100000; ++i) {
        Pair p = box.value();
        ASSERT_EQ(p.a, -p.b);
    }
    // The flag must be set before join(), because the writer loops until it sees it.
    stop = true;
    writer.join();
}

TEST(Locked, ManyThreadsCountExactly) {
    Locked<long> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // An increment reads and then writes: unlocked, two threads could both read 10 and
            // both store 11. Eight threads of 10000 increments must give exactly 80000.
            for (int i = 0; i < 10000; ++i) counter.withLock([](long& c) { ++c; });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter.value(), 80000);
}

// This type and the next each offer just one of the two description members, so each exercises one
// choice; which member wins when both exist is not covered.
struct WithDebug {
    std::string debugDescription() const { return "WithDebug(7)"; }
};
struct WithDescription {
    std::string description() const { return "plain"; }
};

TEST(Locked, DebugDescriptionQuotesStrings) {
    EXPECT_EQ(Locked<std::string>(std::string("hi \"you\"\n")).debugDescription(), R"("hi \"you\"\n")");
}

TEST(Locked, DebugDescriptionUsesTheValuesOwnOrItsPlainDescription) {
    EXPECT_EQ(Locked<WithDebug>().debugDescription(), "WithDebug(7)");
    EXPECT_EQ(Locked<WithDescription>().debugDescription(), "plain");
    EXPECT_EQ(Locked<int>(42).debugDescription(), "42");
    EXPECT_EQ(Locked<bool>(true).debugDescription(), "true");
    EXPECT_EQ(Locked<double>(0.5).debugDescription(), "0.5");
    // A whole double keeps its ".0", which tells it from an integer.
    EXPECT_EQ(Locked<double>(2.0).debugDescription(), "2.0");
    EXPECT_EQ(Locked<std::optional<std::string>>(std::string("x")).debugDescription(), "Optional(\"x\")");
    EXPECT_EQ(Locked<std::optional<int>>().debugDescription(), "nil");
    EXPECT_EQ(Locked<std::vector<std::string>>(std::vector<std::string>{"a", "b"}).debugDescription(), R"(["a", "b"])");
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((Locked<std::map<std::string, int>>().debugDescription()), "[:]");
    EXPECT_EQ((Locked<std::map<std::string, int>>(std::map<std::string, int>{{"k", 1}}).debugDescription()),
              R"(["k": 1])");
}

enum class Channel { stable, beta };
// 200 is above the signed 8-bit range, so finding its name takes a search over the unsigned byte's
// values.
enum class Strength : std::uint8_t { off = 0, strong = 200 };
enum Level : int { lowest = -100, highest = 100 };
// Without a fixed underlying type, converting a number outside the enumeration's range is
// undefined, so its values cannot be probed freely.
enum Unfixed { unfixedFirst };
struct Plain {
    int x = 0;
};

// As the platform describes a value: a case by its name, any other type by its own name.
TEST(Locked, DebugDescriptionNamesEnumerationCasesAndTypesWithoutADescription) {
    EXPECT_EQ(Locked<Channel>(Channel::beta).debugDescription(), "beta");
    EXPECT_EQ(Locked<std::optional<Channel>>(Channel::stable).debugDescription(), "Optional(stable)");
    EXPECT_EQ(Locked<Strength>(Strength::strong).debugDescription(), "strong");
    EXPECT_EQ(Locked<Level>(lowest).debugDescription(), "lowest");
    EXPECT_EQ(debugDescription(std::vector<Channel>{Channel::stable, Channel::beta}), "[stable, beta]");
    // Values no case has, and enumerations whose values cannot all be tried, stay numbers.
    EXPECT_EQ(Locked<Channel>(static_cast<Channel>(7)).debugDescription(), "7");
    // A scoped enumeration has int as its default underlying type, so 1000 is a valid Channel
    // value although no case has it.
    EXPECT_EQ(Locked<Channel>(static_cast<Channel>(1000)).debugDescription(), "1000");
    EXPECT_EQ(Locked<Unfixed>(unfixedFirst).debugDescription(), "0");

    // Only the end of the name is compared, since compilers may spell the enclosing namespaces
    // differently.
    const std::string plain = Locked<Plain>().debugDescription();
    EXPECT_NE(plain, "(value)");
    EXPECT_TRUE(plain.ends_with("Plain")) << plain;
}

TEST(DebugDescription, EscapesControlCharacters) {
    EXPECT_EQ(debugDescription(std::string("a\tb\\c\r")), R"("a\tb\\c\r")");
    // This character has no short escape such as \t, so it is written as its hexadecimal code
    // point.
    EXPECT_EQ(debugDescription(std::string("\x01")), R"("\u{1}")");
    // C3 A9 is one letter in UTF-8; its bytes must pass through unescaped.
    EXPECT_EQ(debugDescription(std::string("caf\xC3\xA9")), "\"caf\xC3\xA9\"");
}

}  // namespace
}  // namespace quillet
