// Which settings input from outside the program (a link, another application's URL) may
// reach. Each subsystem declares, in the table beside its keys, for every key whether a
// change from outside is confirmed by the person first or refused, and registers that table
// at start-up; the URL commands ask the registry. A key whose value the program acts on as
// stored (an archived shortcut) may also name a check that refuses harmful data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

enum class OutsideInput {
    confirmFirst,  // written only after the person applies it
    refused,       // a path, an endpoint, consent, diagnostics, a debug payload, an environment
                   // variable or a timing bound: changed only inside the program
};

// Why data from outside must not be stored under a key, in words for the person; none when it
// may be.
using OutsideDataCheck = std::optional<std::string> (*)(std::span<const std::uint8_t> data);

struct OutsideInputKey {
    std::string_view key;
    OutsideInput policy;
    // The key is a prefix that an identifier completes ("…_adapterDisabled_" + adapter).
    bool isPrefix = false;
    // Asked before data from outside is offered for the key; none: any data may be.
    OutsideDataCheck checkData = nullptr;
};

class OutsideInputRegistry {
public:
    OutsideInputRegistry() = delete;

    // Adds a table; the same table registered again changes nothing. The table must live for
    // the process (a static constexpr array).
    static void registerTable(std::span<const OutsideInputKey> table);

    // What the tables declare for the key: an exact entry, else the longest prefix entry;
    // refused wins when tables disagree. None when no table declares the key.
    static std::optional<OutsideInput> policy(std::string_view key);

    // The first refusal that the checks of the entries naming the key (exactly or as a
    // prefix) give the data; none when no check refuses it.
    static std::optional<std::string> refusalOfData(std::string_view key, std::span<const std::uint8_t> data);

    // Whether any table has been registered (start-up registers them before any link).
    static bool hasTables();

    // Every declared entry, in registration order.
    static std::vector<OutsideInputKey> declaredKeys();

    using Tables = std::vector<std::span<const OutsideInputKey>>;
    // Replaces the registered tables and returns those it replaced; for tests only.
    static Tables exchangeTablesForTesting(Tables tables);
};

}  // namespace quillet
