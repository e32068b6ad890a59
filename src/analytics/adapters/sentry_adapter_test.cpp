/*
 * Checks SentryAdapter against a reporter that runs the adapter's callbacks at once and keeps what
 * they produce. The fixture supplies dependencies with fixed values, a draw the test can set and a
 * factory that returns the fixture's current reporter. Tests of single options call
 * configureOptions directly; the others go through start() and then read the reporter's fields or
 * the stored preferences.
 */
#include "analytics/adapters/sentry_adapter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <variant>

#include "analytics/analytics_preference_keys.h"
#include "analytics/analytics_test_support.h"
#include "foundation/environment/environment.h"
#include "foundation/installed.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

// Stands in for a real reporter by doing in one call what the adapter's options ask for: fill the
// options, build the initial scope, then report a planted crash. All results are visible as soon
// as start() returns.
class RecordingCrashReporter final : public CrashReporter {
public:
    struct Breadcrumb {
        BreadcrumbLevel level;
        std::string category;
        std::optional<BreadcrumbData> data;
    };

    void start(const std::function<void(CrashReporterOptions&)>& configure) override {
        // Configuration begins from default options on every start, so nothing carries over from
        // an earlier one.
        CrashReporterOptions filled;
        configure(filled);
        options = filled;
        // The scope is left untouched when no callback was set, which is how a test sees that no
        // tags were made.
        if (filled.initialScope) scope = filled.initialScope(CrashReporterScope{});
        ++starts;
        // Runs only when the test planted a crash before start(), and after the options have been
        // stored.
        if (lastRunCrash && filled.onCrashedLastRun) filled.onCrashedLastRun(*lastRunCrash);
    }
    bool isEnabled() const override { return starts > 0; }
    void setUser(const std::string& userId) override { user = userId; }
    void addBreadcrumb(BreadcrumbLevel level, const std::string& category,
                       const std::optional<BreadcrumbData>& data) override {
        // Adapters may be called on several threads at once, so the append is guarded.
        std::lock_guard lock(mutex);
        breadcrumbs.push_back({level, category, data});
    }
    void captureError(const std::exception&) override {}

    int starts = 0;
    std::optional<CrashEvent> lastRunCrash;
    CrashReporterOptions options;
    CrashReporterScope scope;
    std::optional<std::string> user;
    std::mutex mutex;
    std::vector<Breadcrumb> breadcrumbs;
};

const std::string kGUID = "0123456789abcdef0123456789abcdef01234567";

class SentryAdapterTest : public sim::SimTest {
protected:
    std::shared_ptr<RecordingCrashReporter> reporter = std::make_shared<RecordingCrashReporter>();
    ScopedInstall<std::shared_ptr<CrashReporter>> reporterScope{&CrashReporter::install, nullptr};
    // Above the share of 0.1, so hang tracking stays off by default unless a test lowers it or
    // stores a timeout.
    double draw = 0.5;

    SentryAdapter::Dependencies dependencies() {
        SentryAdapter::Dependencies d;
        // The lambdas capture the fixture and read its members when called, so a test can change
        // the draw or replace the reporter after this returns.
        d.draw = [this] { return draw; };
        d.makeReporter = [this] { return reporter; };
        d.bundleIdentifier = "app.quillet.Quillet";
        d.dsn = "https://key@crash.example/1";
        d.webHost = "quillet.example";
        return d;
    }
    MainAppPreferences& preferences() { return MainAppPreferences::sharedInstance(); }
};

// The dependencies leave isPreReleaseVersion at its default of false, hence "production".
TEST_F(SentryAdapterTest, StartFillsTheOptionsTable) {
    SentryAdapter adapter(dependencies());
    EXPECT_EQ(adapter.identifier(), "sentry");
    adapter.start(kGUID);
    ASSERT_EQ(reporter->starts, 1);
    EXPECT_EQ(CrashReporter::shared(), reporter);
    const auto& o = reporter->options;
    EXPECT_EQ(o.dsn, "https://key@crash.example/1");
    EXPECT_EQ(o.environment, "production");
    EXPECT_DOUBLE_EQ(o.tracesSampleRate, 0.01);
    EXPECT_FALSE(o.enableNetworkBreadcrumbs);
    EXPECT_EQ(o.tracePropagationTargets, std::vector<std::string>{"quillet.example"});
    EXPECT_EQ(o.failedRequestTargets, std::vector<std::string>{"quillet.example"});
    EXPECT_FALSE(o.enableCoreDataTracing);
    EXPECT_TRUE(o.onCrashedLastRun);
    EXPECT_TRUE(o.initialScope);
}

TEST_F(SentryAdapterTest, WithoutAWebHostBothTargetListsAreEmpty) {
    auto d = dependencies();
    d.webHost = "";
    SentryAdapter(d).start(kGUID);
    EXPECT_TRUE(reporter->options.tracePropagationTargets.empty());
    EXPECT_TRUE(reporter->options.failedRequestTargets.empty());
}

// Runs version strings through Environment::isPreRelease and on into the options, so the table
// covers the whole way from version to environment name. No reporter is started.
TEST_F(SentryAdapterTest, PreReleaseVersionsReportAsBeta) {
    for (const auto& [version, environment] : std::vector<std::pair<std::string, std::string>>{
             {"2.4b3", "beta"}, {"2.4rc1", "beta"}, {"2.4a1", "beta"}, {"2.4.1", "production"}}) {
        auto d = dependencies();
        d.isPreReleaseVersion = Environment::isPreRelease(version);
        CrashReporterOptions options;
        SentryAdapter(d).configureOptions(options, kGUID);
        EXPECT_EQ(options.environment, environment) << version;
    }
}

// The draws are chosen to disagree with the stored values. 2.5 is stored with a draw of 0.9, which
// alone would switch tracking off; 0, -1 and the text are stored with 0.05, which alone would
// switch it on. Passing rows therefore show that a stored value overrules the draw.
TEST_F(SentryAdapterTest, HangTimeoutFromTheStoredValueOrOneLaunchInTen) {
    const struct {
        const char* name;
        std::variant<std::monostate, double, std::string> stored;
        double draw;
        bool tracking;
        double timeout;
    } cases[] = {
        {"2.5 stored", 2.5, 0.9, true, 2.5},
        {"0 stored", 0.0, 0.05, false, 0},
        {"-1 stored", -1.0, 0.05, false, 0},
        {"a text stored", std::string("2.5"), 0.05, false, 0},
        {"nothing, a draw below 0.1", std::monostate{}, 0.0999, true, 10},
        {"nothing, a draw of 0.1", std::monostate{}, 0.1, false, 0},
        {"nothing, a draw above 0.1", std::monostate{}, 0.7, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the number or text of an earlier row would still be stored when the rows
        // that need nothing stored are reached.
        preferences().removeValue(AnalyticsPreferenceKeys::appHangTimeout);
        if (auto* number = std::get_if<double>(&c.stored))
            preferences().setDouble(*number, AnalyticsPreferenceKeys::appHangTimeout);
        if (auto* text = std::get_if<std::string>(&c.stored))
            preferences().setString(*text, AnalyticsPreferenceKeys::appHangTimeout);
        draw = c.draw;
        CrashReporterOptions options;
        SentryAdapter(dependencies()).configureOptions(options, kGUID);
        EXPECT_EQ(options.enableAppHangTracking, c.tracking);
        // With tracking off the adapter leaves the interval as it was, so the table's 0 is only a
        // filler and is not compared.
        if (c.tracking) {
            EXPECT_DOUBLE_EQ(options.appHangTimeoutInterval, c.timeout);
        }
    }
}

TEST_F(SentryAdapterTest, UserAndTagsCarryTheGUIDWhenThereIsOne) {
    SentryAdapter(dependencies()).start(kGUID);
    EXPECT_EQ(reporter->user, "device:" + kGUID);
    EXPECT_EQ(reporter->scope.tags, (std::map<std::string, std::string>{{"bundle_identifier", "app.quillet.Quillet"},
                                                                        {"device_guid", kGUID}}));

    // The recorder keeps its user and scope between starts, so a fresh one is needed to show that
    // no user was set this time.
    reporter = std::make_shared<RecordingCrashReporter>();
    SentryAdapter(dependencies()).start(std::nullopt);
    EXPECT_EQ(reporter->user, std::nullopt);
    EXPECT_EQ(reporter->scope.tags, (std::map<std::string, std::string>{{"bundle_identifier", "app.quillet.Quillet"}}));

    reporter = std::make_shared<RecordingCrashReporter>();
    auto d = dependencies();
    // An empty identifier suppresses the whole scope callback, so even the device tag is missing
    // although a GUID is given.
    d.bundleIdentifier = "";
    SentryAdapter(d).start(kGUID);
    EXPECT_FALSE(reporter->options.initialScope) << "without a bundle identifier there are no tags";
    EXPECT_TRUE(reporter->scope.tags.empty());
}

TEST_F(SentryAdapterTest, EveryEventBecomesABreadcrumb) {
    SentryAdapter adapter(dependencies());
    adapter.start(kGUID);
    // The first two events differ in their flags alone, so equal data in both breadcrumbs shows
    // that the flags are ignored.
    adapter.logEvent("Settings.changed", AnalyticsAttributes{{"count", std::int64_t{3}}, {"pane", "general"}},
                     AnalyticsWrapper::Flags(1));
    adapter.logEvent("Settings.changed", AnalyticsAttributes{{"count", std::int64_t{3}}, {"pane", "general"}},
                     AnalyticsWrapper::Flags());
    adapter.logEvent("Retention.Launch", std::nullopt, AnalyticsWrapper::Flags());
    ASSERT_EQ(reporter->breadcrumbs.size(), 3u);
    const auto& first = reporter->breadcrumbs[0];
    EXPECT_EQ(first.level, BreadcrumbLevel::info);
    EXPECT_EQ(first.category, "Settings.changed");
    ASSERT_TRUE(first.data.has_value());
    EXPECT_EQ(*first.data, (BreadcrumbData{{"count", 3}, {"pane", "general"}}));
    EXPECT_EQ(reporter->breadcrumbs[1].data, first.data) << "the flags make no difference";
    EXPECT_EQ(reporter->breadcrumbs[2].category, "Retention.Launch");
    // Unset, not an empty map: the missing attributes stay distinguishable.
    EXPECT_FALSE(reporter->breadcrumbs[2].data.has_value());
}

// The reporter calls back inside start(), so the record can be read right afterwards. 1700000000
// seconds after the start of 1970 is 2023-11-14T22:13:20Z.
TEST_F(SentryAdapterTest, ACrashOfTheLastRunIsRecordedForSupportRequests) {
    const struct {
        std::optional<Date> time;
        const char* record;
    } cases[] = {
        {std::nullopt, "(nil), 0123abcd"},
        {Date{1700000000}, "2023-11-14T22:13:20Z, 0123abcd"},
    };
    for (const auto& c : cases) {
        // The crash must be planted before start(), and on a new reporter so that each row has its
        // own.
        reporter = std::make_shared<RecordingCrashReporter>();
        reporter->lastRunCrash = CrashEvent{c.time, "0123abcd"};
        SentryAdapter(dependencies()).start(kGUID);
        EXPECT_EQ(preferences().storedString(AnalyticsPreferenceKeys::crashRecord), c.record);
    }
}

TEST_F(SentryAdapterTest, TheSwitchOffPreferenceKeepsTheReporterUnstarted) {
    // Made first, because its constructor empties the adapter list and adds the recorder that
    // proves the event was still delivered.
    testing::RecordedAnalytics analytics;
    // The key is the prefix followed by the adapter's identifier. addAdapter returns on it before
    // calling start(), so the reporter is neither installed nor started.
    preferences().setBool(true, std::string(AnalyticsPreferenceKeys::adapterDisabledPrefix) + "sentry");
    AnalyticsWrapper::addAdapter(std::make_shared<SentryAdapter>(dependencies()));
    AnalyticsWrapper::logEvent("Retention.Launch");
    EXPECT_EQ(reporter->starts, 0);
    EXPECT_FALSE(CrashReporter::shared()->isEnabled());
    EXPECT_TRUE(reporter->breadcrumbs.empty());
    EXPECT_EQ(analytics.recorder().eventNames(), std::vector<std::string>{"Retention.Launch"});
}

}  // namespace
}  // namespace quillet
