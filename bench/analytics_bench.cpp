// Analytics events are logged from the completion cycle, most of them sampled at 0.1: a
// dropped event should cost one random draw, a kept one the sanitiser's scan and the adapters.
// Server-default lookups happen whenever a server-defaultable setting is reloaded.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "analytics/analytics_adapter.h"
#include "analytics/analytics_wrapper.h"
#include "preferences/featureflags/sff.h"
#include "preferences/preference_keys.h"

namespace {

using namespace quillet;

class NullAdapter final : public AnalyticsAdapter {
public:
    std::string identifier() const override { return "null"; }
    void logEvent(std::string_view, const std::optional<AnalyticsAttributes>& attributes,
                  AnalyticsWrapper::Flags) override {
        benchmark::DoNotOptimize(attributes);
    }
};

class BenchPreferences final : public PreferencesHolder {
public:
    std::string defaultsDomainName() const override { return "app.quillet.Quillet.bench"; }
};

struct Setup {
    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) home = pattern;
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        AnalyticsWrapper::addAdapter(std::make_shared<NullAdapter>());

        preferences = std::make_shared<BenchPreferences>();
        const std::string payload = std::string(R"({"version":1,"flags":{"screen":{"assigned":false,"defaults":{")") +
                                    std::string(PreferenceKeys::maxScreenshotTokens) + R"(":500}}}})";
        preferences->setData(SFF::CachedBlob{payload, Date{}, "bench", ""}.encoded(),
                             PreferenceKeys::featureFlagsCachedPayload);
        store = std::make_shared<SFF>(*preferences, [] { return std::string("bench"); });
        store->loadIfNeeded();
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    std::filesystem::path home;
    std::shared_ptr<BenchPreferences> preferences;
    std::shared_ptr<SFF> store;
};

Setup& setup() {
    static Setup s;
    return s;
}

const AnalyticsAttributes& attributes() {
    static const AnalyticsAttributes a{{"model", "qwen-0.5b-q4"}, {"tokens", 42}, {"latencyMs", 18.5}};
    return a;
}

void BM_LogEventSampledAtOneTenth(benchmark::State& state) {
    setup();
    for (auto _ : state) AnalyticsWrapper::logEvent("CompletionCycle.served", attributes(), {}, 0.1);
}
BENCHMARK(BM_LogEventSampledAtOneTenth);

void BM_LogEventKept(benchmark::State& state) {
    setup();
    for (auto _ : state) AnalyticsWrapper::logEvent("CompletionCycle.served", attributes());
}
BENCHMARK(BM_LogEventKept);

void BM_LogEventWithAddress(benchmark::State& state) {
    setup();
    const AnalyticsAttributes withAddress{{"object", "<NSView: 0x600003a1c2d0>"}};
    for (auto _ : state) AnalyticsWrapper::logEvent("Overlay.frame", withAddress);
}
BENCHMARK(BM_LogEventWithAddress);

void BM_ServerDefaultLookup(benchmark::State& state) {
    auto& store = *setup().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.serverDefaultValue(PreferenceKeys::maxScreenshotTokens));
}
BENCHMARK(BM_ServerDefaultLookup)->ThreadRange(1, 4);

}  // namespace

BENCHMARK_MAIN();
