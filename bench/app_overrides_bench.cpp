// The override resolution, asked on every focus change and completion cycle: a copy of the
// user's entries against the built-in table, with and without a page host, and the Boolean
// lookup through the store's cache as callers make it.

#include <string>

#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

// A user with a few dozen entries of each kind.
AppOverridesByKey userEntries() {
    AppOverridesByKey entries;
    entries["default:"].midLineCompletionsDisabled = true;
    for (int i = 0; i < 30; ++i) {
        entries["app:com.example.app" + std::to_string(i)].autocorrectDisabled = true;
        entries["domain:*.site" + std::to_string(i) + ".com"].emojiSearchDisabled = true;
    }
    entries["app:com.google.Chrome"].completionsDisabled = false;
    entries["domain:docs.google.com"].customInstructions = "Formal tone.";
    return entries;
}

void BM_ResolveApplicationOnly(benchmark::State& state) {
    const AppOverridesByKey user = userEntries();
    const AppOverridesByKey& builtIn = AppOverridesManager::inCodeOverrides();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            AppOverridesManager::resolveOverrides("com.microsoft.Outlook", std::nullopt, user, builtIn));
    }
}
BENCHMARK(BM_ResolveApplicationOnly);

void BM_ResolveBrowserPage(benchmark::State& state) {
    const AppOverridesByKey user = userEntries();
    const AppOverridesByKey& builtIn = AppOverridesManager::inCodeOverrides();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            AppOverridesManager::resolveOverrides("com.google.Chrome", "docs.google.com", user, builtIn));
    }
}
BENCHMARK(BM_ResolveBrowserPage);

void BM_BoolOverrideForURL(benchmark::State& state) {
    AppOverridesStore store(nullptr);
    store.modifyOverrides([](AppOverridesByKey& draft) { draft = userEntries(); });
    const AppOverridesManager manager(store);  // no import: nothing touches the preferences
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.boolOverrideForURL("completionsDisabled", "com.google.Chrome",
                                                            "https://www.google.de/search?q=quillet"));
    }
}
BENCHMARK(BM_BoolOverrideForURL);

}  // namespace
