#include "platform/system/local_crash_reporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "build_config.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class LocalCrashReporterTest : public sim::SimTest {
protected:
    std::vector<CrashEvent> reported;

    std::shared_ptr<LocalCrashReporter> startReporter() {
        auto reporter = std::make_shared<LocalCrashReporter>();
        reporter->start([this](CrashReporterOptions& options) {
            options.onCrashedLastRun = [this](const CrashEvent& event) { reported.push_back(event); };
        });
        return reporter;
    }

    static std::string readRecord() {
        std::ifstream in(LocalCrashReporter::recordPath(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

[[noreturn]] void crashNow() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::abort();  // the sanitizer's own handler takes SIGSEGV
#else
    volatile int* nothing = nullptr;
    *nothing = 1;
    std::abort();
#endif
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kCrashSignal = SIGABRT;
#else
constexpr int kCrashSignal = SIGSEGV;
#endif

TEST_F(LocalCrashReporterTest, ACrashedChildsRecordIsReportedOnceAtTheNextStart) {
    // Forked, not re-run: the child must write under this test's home folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_EXIT(
        {
            auto reporter = startReporter();
            reporter->addBreadcrumb(BreadcrumbLevel::info, "Retention.Launch",
                                    BreadcrumbData{{"typed", "secret words"}});
            reporter->addBreadcrumb(BreadcrumbLevel::info, "Retention.Heartbeat", std::nullopt);
            crashNow();
        },
        ::testing::KilledBySignal(kCrashSignal), "");

    const std::string record = readRecord();
    EXPECT_NE(record.find("signal " + std::to_string(kCrashSignal) + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("breadcrumb Retention.Launch\nbreadcrumb Retention.Heartbeat\nend\n"), std::string::npos)
        << record;
    EXPECT_EQ(record.find("secret"), std::string::npos) << "breadcrumb data never goes to disk";
    struct stat info {};
    ASSERT_EQ(::stat(LocalCrashReporter::recordPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(LocalCrashReporter::recordPath().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto next = startReporter();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].eventId.size(), 32u);
    EXPECT_NE(record.find("event " + reported[0].eventId + "\n"), std::string::npos);
    ASSERT_TRUE(reported[0].timestamp.has_value());
    EXPECT_GT(reported[0].timestamp->timeIntervalSince1970, 1.6e9);
    EXPECT_NE(next->eventId(), reported[0].eventId);
    next->close();

    startReporter()->close();
    EXPECT_EQ(reported.size(), 1u) << "a record is reported once";
}

TEST_F(LocalCrashReporterTest, TornOrForeignRecordsAreRemovedWithoutAReport) {
    const std::string whole = "quillet-crash 1 " QUILLET_VERSION
                              "\nsignal 11\ntime 1700000000.000000000\nevent 0123456789abcdef0123456789abcdef\nend\n";
    const struct {
        const char* name;
        std::string text;
        bool reported;
    } cases[] = {
        {"whole", whole, true},
        {"torn before the end", whole.substr(0, whole.size() - 4), false},
        {"torn inside the event", whole.substr(0, 80), false},
        {"another build", "quillet-crash 1 0.0.0-other" + whole.substr(whole.find('\n')), false},
        {"garbage", "\x01\x02 not a record", false},
        {"empty (a clean exit)", "", false},
        {"text after the end", whole + "more", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        std::filesystem::create_directories(LocalCrashReporter::recordPath().parent_path());
        std::ofstream(LocalCrashReporter::recordPath(), std::ios::binary) << c.text;
        auto reporter = startReporter();
        EXPECT_EQ(reported.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(reported[0].eventId, "0123456789abcdef0123456789abcdef");
            EXPECT_DOUBLE_EQ(reported[0].timestamp->timeIntervalSince1970, 1700000000.0);
        }
        EXPECT_EQ(readRecord(), "") << "the old record is gone, this run's file is empty";
        reporter->close();
    }
}

TEST_F(LocalCrashReporterTest, ASecondReporterLeavesTheFirstOnesRecordAlone) {
    auto first = startReporter();
    auto second = startReporter();
    EXPECT_TRUE(second->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(LocalCrashReporter::recordPath())) << "the first one's file stays";
    second->close();
    first->close();
}

TEST_F(LocalCrashReporterTest, KeepsTheLastBreadcrumbsAndErrorsInMemory) {
    LocalCrashReporter reporter;
    reporter.addBreadcrumb(BreadcrumbLevel::info, "before start", std::nullopt);
    reporter.captureError(std::runtime_error("before start"));
    reporter.start([](CrashReporterOptions& options) {
        options.initialScope = [](CrashReporterScope scope) {
            scope.setTag("bundle_identifier", "app.quillet.Quillet");
            return scope;
        };
    });
    EXPECT_TRUE(reporter.isEnabled());
    EXPECT_EQ(reporter.tags().at("bundle_identifier"), "app.quillet.Quillet");
    for (int i = 0; i < 105; ++i) reporter.addBreadcrumb(BreadcrumbLevel::info, "e" + std::to_string(i), std::nullopt);
    for (int i = 0; i < 25; ++i) reporter.captureError(std::runtime_error("error " + std::to_string(i)));
    const auto trail = reporter.breadcrumbs();
    ASSERT_EQ(trail.size(), LocalCrashReporter::kBreadcrumbLimit);
    EXPECT_EQ(trail.front().category, "e5");
    EXPECT_EQ(trail.back().category, "e104");
    EXPECT_EQ(reporter.capturedErrorCount(), 25u);
    ASSERT_EQ(reporter.latestErrors().size(), LocalCrashReporter::kErrorLimit);
    EXPECT_EQ(reporter.latestErrors().back(), "error 24");
    reporter.close();
    EXPECT_FALSE(reporter.isEnabled());
}

}  // namespace
}  // namespace quillet
