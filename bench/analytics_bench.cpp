// Analytics events are logged from the completion cycle, most of them sampled at 0.1: a
// dropped event should cost one random draw, a kept one the sanitiser's scan and the adapters.
// The product adapter queues each event on the caller's thread, and every upload attempt seals
// the whole queue there too. Server-default lookups happen whenever a server-defaultable
// setting is reloaded.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "analytics/adapters/quillet_analytics_adapter.h"
#include "analytics/adapters/sentry_adapter.h"
#include "analytics/analytics_adapter.h"
#include "analytics/analytics_wrapper.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/system/local_crash_reporter.h"
#include "preferences/featureflags/feature_flag_store.h"
#include "preferences/preference_keys.h"
#include "support/bench_main.h"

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

// Rate 0: every event is drawn for and dropped.
void BM_LogEventSampledOut(benchmark::State& state) {
    setup();
    for (auto _ : state) AnalyticsWrapper::logEvent("CompletionCycle.served", attributes(), {}, 0.0);
}
BENCHMARK(BM_LogEventSampledOut);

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
QUILLET_BENCH_REFERENCE(BM_LogEventSampledOut, BM_LogEventKept);
QUILLET_BENCH_REFERENCE(BM_LogEventSampledAtOneTenth, BM_LogEventKept);

void BM_LogEventWithAddress(benchmark::State& state) {
    setup();
    const AnalyticsAttributes withAddress{{"object", "<NSView: 0x600003a1c2d0>"}};
    for (auto _ : state) AnalyticsWrapper::logEvent("Overlay.frame", withAddress);
}
BENCHMARK(BM_LogEventWithAddress);

// The product adapter behind the entry point, with a key and nowhere to send or store.
struct ProductAdapter {
    ProductAdapter() {
        QuilletAnalyticsAdapter::Configuration configuration;
        configuration.sealingKey = Bytes(32, 0x5A);
        adapter = QuilletAnalyticsAdapter::make(std::move(configuration));
        adapter->start(std::nullopt);
    }
    ManualRuntime runtime;  // its timer and first upload need one
    std::shared_ptr<QuilletAnalyticsAdapter> adapter;
};

ProductAdapter& productAdapter() {
    static ProductAdapter p;
    return p;
}

const AnalyticsAttributes& fiveAttributes() {
    static const AnalyticsAttributes a{{"model", "qwen-0.5b-q4"},
                                       {"tokens", 42},
                                       {"latencyMs", 18.5},
                                       {"accepted", true},
                                       {"app", "com.example.Editor"}};
    return a;
}

// Every analytics event becomes a breadcrumb of the local crash reporter, the one it keeps
// in production.
void BM_SentryAdapterLogEvent(benchmark::State& state) {
    setup();
    static const auto adapter = [] {
        auto made = std::make_shared<SentryAdapter>();
        made->start(std::nullopt);
        return made;
    }();
    for (auto _ : state) adapter->logEvent("CompletionCycle.served", fiveAttributes(), AnalyticsWrapper::Flags{});
}
BENCHMARK(BM_SentryAdapterLogEvent);

// Beside BM_LogEventKept: the queue stays within its bound through the prune every 100 events.
void BM_QuilletAdapterLogEvent(benchmark::State& state) {
    setup();
    auto& adapter = *productAdapter().adapter;
    for (auto _ : state) adapter.logEvent("CompletionCycle.served", fiveAttributes(), AnalyticsWrapper::Flags{});
}
BENCHMARK(BM_QuilletAdapterLogEvent);

void BM_SealEvents1000(benchmark::State& state) {
    setup();
    auto& adapter = *productAdapter().adapter;
    adapter.setEnabled(false);
    adapter.start(std::nullopt);
    for (int i = 0; i < 1000; ++i)
        adapter.logEvent("CompletionCycle.served", fiveAttributes(), AnalyticsWrapper::Flags{});
    const auto events = adapter.queuedEvents();
    const Bytes key(32, 0x5A);
    for (auto _ : state) benchmark::DoNotOptimize(QuilletAnalyticsAdapter::sealEvents(events, key));
    state.counters["events"] = static_cast<double>(events.size());
}
BENCHMARK(BM_SealEvents1000)->Unit(benchmark::kMillisecond);

void BM_ServerDefaultLookup(benchmark::State& state) {
    auto& store = *setup().store;
    for (auto _ : state) benchmark::DoNotOptimize(store.serverDefaultValue(PreferenceKeys::maxScreenshotTokens));
}
BENCHMARK(BM_ServerDefaultLookup)->ThreadRange(1, 4);

}  // namespace
