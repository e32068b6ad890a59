/*
 * Keeps one process-wide list of tables behind a lock and answers questions about a key by
 * scanning them in registration order. The list holds spans, so lookups read the callers' own
 * arrays. policy() settles on one answer among exact and prefix entries, while refusalOfData()
 * gathers the checks of every matching entry.
 */
#include "foundation/outside_input.h"

#include <algorithm>
#include <utility>

#include "foundation/locked.h"

namespace quillet {

namespace {

// The list is built on first use, so registration from another file's static initialiser does not
// depend on initialisation order.
Locked<OutsideInputRegistry::Tables>& tables() {
    static Locked<OutsideInputRegistry::Tables> registered;
    return registered;
}

}  // namespace

void OutsideInputRegistry::registerTable(std::span<const OutsideInputKey> table) {
    tables().withLock([&](auto& registered) {
        // A table is recognised by address and length, not content: two separate arrays with equal
        // entries are both kept.
        const bool known = std::any_of(registered.begin(), registered.end(), [&](const auto& t) {
            return t.data() == table.data() && t.size() == table.size();
        });
        if (!known) registered.push_back(table);
    });
}

std::optional<OutsideInput> OutsideInputRegistry::policy(std::string_view key) {
    return tables().withLock([&](const auto& registered) -> std::optional<OutsideInput> {
        std::optional<OutsideInput> exact;
        std::optional<OutsideInput> byPrefix;
        std::size_t prefixLength = 0;
        // Once refused, the result stays refused; an empty or confirmFirst result simply takes the
        // new policy.
        auto stricter = [](std::optional<OutsideInput> a, OutsideInput b) {
            return a == OutsideInput::refused ? OutsideInput::refused : b;
        };
        for (const auto& table : registered) {
            for (const OutsideInputKey& entry : table) {
                if (!entry.isPrefix) {
                    if (entry.key == key) exact = stricter(exact, entry.policy);
                } else if (key.starts_with(entry.key) && entry.key.size() >= prefixLength) {
                    // A longer prefix replaces the result outright, even a refused one; an equal
                    // length merges. If prefixes of 12 and 17 characters both match, the one of 17
                    // decides in whichever order they come.
                    byPrefix = entry.key.size() > prefixLength ? entry.policy : stricter(byPrefix, entry.policy);
                    prefixLength = entry.key.size();
                }
            }
        }
        // An exact entry wins whatever the prefixes say, so an exact confirmFirst overrides a
        // refused prefix.
        return exact ? exact : byPrefix;
    });
}

std::optional<std::string> OutsideInputRegistry::refusalOfData(std::string_view key,
                                                               std::span<const std::uint8_t> data) {
    // Collected first: a check runs outside the lock.
    const std::vector<OutsideDataCheck> checks = tables().withLock([&](const auto& registered) {
        // These are plain function pointers, so the copies stay callable after the lock is
        // released.
        std::vector<OutsideDataCheck> found;
        for (const auto& table : registered) {
            for (const OutsideInputKey& entry : table) {
                const bool names = entry.isPrefix ? key.starts_with(entry.key) : entry.key == key;
                if (names && entry.checkData) found.push_back(entry.checkData);
            }
        }
        return found;
    });
    for (const OutsideDataCheck check : checks) {
        if (auto refusal = check(data)) return refusal;
    }
    return std::nullopt;
}

bool OutsideInputRegistry::hasTables() {
    return tables().withLock([](const auto& registered) { return !registered.empty(); });
}

std::vector<OutsideInputKey> OutsideInputRegistry::declaredKeys() {
    return tables().withLock([](const auto& registered) {
        std::vector<OutsideInputKey> out;
        // The entries are copied, but their key views still refer to the text named by the
        // registered tables.
        for (const auto& table : registered) out.insert(out.end(), table.begin(), table.end());
        return out;
    });
}

OutsideInputRegistry::Tables OutsideInputRegistry::exchangeTablesForTesting(Tables replacement) {
    return tables().exchange(std::move(replacement));
}

}  // namespace quillet
