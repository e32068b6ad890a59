// Seeded random runs of the three machines: each step draws from a table of weighted draws (a
// write, a pump, a clock move, a kill and later rebuild, or a fault of the cloud; with the account
// family also account switches, sign-outs, moves to new hardware and enables that fail late), and
// the invariants are checked after every step; then the machines must settle on the model. Seeds
// 1 to 3 always run (the second with every request crossing in its wire form), then further seeds
// until QUILLET_SYNC_SOAK_SECONDS (30 by default) of wall-clock time are spent. QUILLET_SYNC_SEED
// reruns one seed alone, with QUILLET_SYNC_STEPS steps; a failing seed names itself, its step and
// the last steps it took.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "platform/cloud/ck_error.h"
#include "platform/cloud/cloud_wire.h"
#include "support/sync_convergence_harness.h"
#include "sync/engine/ck_sync_engine_adapter.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Request = sim::SimCloudFaults::RequestKind;
using Code = CKError::Code;

constexpr int kDefaultSteps = 40;
constexpr int kAlwaysSeeds = 3;
constexpr std::uint64_t kWireSeed = 2;
constexpr int kLogLines = 12;
// Distinct failures printed for a failing seed of the long soak.
constexpr std::size_t kReportedFailures = 8;

std::optional<long long> environmentNumber(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (*end != '\0' || value <= 0) return std::nullopt;
    return value;
}

// Which families of draws a run takes besides the base one.
struct DrawFamilies {
    bool accounts = false;
    // The clock back, a database that refuses the sync's writes for a while, damaged cloud
    // copies and large records.
    bool recovery = false;
};

// One seed's run over a harness of its own.
class SoakRun final : public testing::SyncConvergenceHarness {
public:
    // With trace, every step is printed as it runs (a seed rerun by hand). With failures, the
    // run's own failures are read there instead of the test's.
    SoakRun(std::uint64_t seed, bool trace, DrawFamilies families = {},
            const ::testing::TestPartResultArray* failures = nullptr)
        : seed_(seed), trace_(trace), random_(seed), failures_(failures) {
        addBaseDraws();
        if (families.accounts) addAccountDraws();
        if (families.recovery) addRecoveryDraws();
    }
    void TestBody() override {}

    // The steps, then the settling; false when a check failed, with the seed, the step and the
    // last steps reported.
    bool soak(int steps, bool wire) {
        std::optional<ScopedInstall<std::shared_ptr<CloudDatabaseService>>> wired;
        std::shared_ptr<WireCloudDatabaseService> service;
        if (wire) {
            service = std::make_shared<WireCloudDatabaseService>(CloudDatabaseService::installed());
            wired.emplace(&CloudDatabaseService::install, service);
        }
        heavyAt_ = {pick(steps), pick(steps), pick(steps), pick(steps)};
        for (int step = 0; step < steps; ++step) {
            runDue(step);
            const std::string done = oneStep(step) + answerLateRemovals();
            note(step, done);
            checkStep("seed " + std::to_string(seed_) + " step " + std::to_string(step) + " (" + done + ")");
            if (failed()) return report(step, steps);
        }
        // The faults the run left clear, every machine up, then the end checks.
        for (auto& [when, undo] : later_) undo();
        later_.clear();
        // An edit that mended a damaged copy may have died with its database since.
        for (const std::string& id : damaged_) mend(id);
        // Keychain items still travelling under a delay arrive.
        runtime.advance(1h);
        // A removal that a machine learns of only now is answered there too, before the end checks.
        if (removed_) {
            for (int round = 0; round < 3; ++round) {
                pumpAll();
                (void)answerLateRemovals();
            }
        }
        cloud.options().latency = Duration::zero();
        note(steps, "quiesce");
        quiesce();
        if (failed()) return report(steps, steps);
        if (service) {
            EXPECT_GT(service->requestCount(), 0) << "no request crossed in the wire form";
        }
        return !failed();
    }

private:
    bool failed() const {
        if (!failures_) return ::testing::Test::HasFailure();
        for (int i = 0; i < failures_->size(); ++i) {
            if (failures_->GetTestPartResult(i).failed()) return true;
        }
        return false;
    }
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random_() % n); }
    int pick(int n) { return static_cast<int>(pick(static_cast<std::size_t>(n))); }
    const std::string& anyMachine() { return names()[pick(names().size())]; }
    std::optional<std::string> heldID(const std::string& on) {
        const auto held = rows(on);
        if (held.empty()) return std::nullopt;
        auto it = held.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(pick(held.size())));
        return it->first;
    }

    void note(int step, const std::string& what) {
        if (trace_) {
            std::cout << "seed " << seed_ << " step " << step << ": " << what << " [";
            for (const std::string& name : names()) {
                const auto& coordinator = at(name).coordinator;
                const auto manager = coordinator ? coordinator->syncManager() : nullptr;
                std::cout << " " << name << " " << (manager ? ::testing::PrintToString(manager->state()) : "-");
            }
            std::cout << " ]\n";
            const auto& entries = logSink->entries();
            for (; logged_ < entries.size(); ++logged_) std::cout << "    log: " << entries[logged_].message << "\n";
        }
        log_.push_back(std::to_string(step) + ": " + what);
        if (log_.size() > kLogLines) log_.pop_front();
    }
    bool report(int step, int steps) {
        std::ostringstream lines;
        for (const std::string& line : log_) lines << "  " << line << "\n";
        ADD_FAILURE() << "seed " << seed_ << " failed at step " << step << " (rerun with QUILLET_SYNC_SEED=" << seed_
                      << " QUILLET_SYNC_STEPS=" << steps << "); the last steps:\n"
                      << lines.str();
        return false;
    }
    // Undoes a fault a few steps on.
    void later(int step, std::function<void()> undo) { later_.emplace_back(step + 1 + pick(4), std::move(undo)); }
    void runDue(int step) {
        for (auto it = later_.begin(); it != later_.end();) {
            if (it->first <= step) {
                it->second();
                it = later_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // A machine that learns of the removal only later (its fetches failed meanwhile) gets the same
    // answer once its pause shows.
    std::string answerLateRemovals() {
        if (!removed_) return "";
        std::string said;
        for (const std::string& name : names()) {
            const auto& coordinator = at(name).coordinator;
            const auto manager = coordinator ? coordinator->syncManager() : nullptr;
            if (!manager || manager->state() != State::paused(SyncPauseReason::cloudDataRemoved())) continue;
            run([&] { return coordinator->uploadEverythingAgain(); });
            said += "; the removal answered on " + name;
        }
        return said;
    }

    // The machine dies inside a pump that waits on the cloud, the others write and pump
    // meanwhile, and it comes back from its folder.
    std::string killMidPump(const std::string& name) {
        collectors_.erase(name);
        collectorDatabases_.erase(name);
        runtime.runUntilIdle();
        cloud.options().latency = 2s;
        at(name).coordinator->requestPump(true);
        const auto cut = std::chrono::milliseconds(static_cast<std::int64_t>(pick(std::size_t{6000})));
        runtime.advance(cut);
        at(name).kill();
        cloud.options().latency = Duration::zero();
        std::string meanwhile;
        for (const std::string& other : names()) {
            if (other == name || pick(2) == 0) continue;
            meanwhile += "; " + write(other);
            pump(other);
        }
        at(name).rebuild();
        restartCoordinator(name);
        return "kill " + name + " " + std::to_string(cut.count()) + " ms into a pump" + meanwhile + "; rebuilt";
    }

    std::string heavy(int which, int step) {
        const std::string on = anyMachine();
        switch (which) {
            case 0:
                moveToNewHardware(on);
                return "move " + on + " to new hardware";
            case 1:
                // A new own key and a new device ID: the database and the device-only items go.
                loseDatabase(on, true);
                return "key rotation on " + on;
            case 2: {
                cloud.faults().deleteZone(machines.account(), CKSyncEngineAdapter::kZoneName,
                                          cloud::ZoneDeletionReason::encryptedDataReset);
                for (const std::string& name : names()) pump(name);
                return "encrypted-data reset";
            }
            default: {
                // The cloud data removed from one machine; the others upload everything again and
                // sync is turned on again where it was removed. A removal that failed part way (the
                // zone gone, its bookkeeping not) gets the same answers wherever a pause shows.
                testing::SyncMachine& from = at(on);
                bool failed = false;
                std::string why;
                try {
                    run([&] { return from.coordinator->removeCloudData(); });
                } catch (const std::exception& error) {
                    failed = true;
                    why = error.what();
                }
                for (const std::string& name : names()) {
                    if (name == on && !failed) continue;
                    pump(name);
                    run([&] { return at(name).coordinator->uploadEverythingAgain(); });
                }
                from.settings.syncEnabled->setValue(true);
                runtime.runUntilIdle();
                removed_ = true;
                (void)step;
                if (failed) return "cloud data removal from " + on + " failed (" + why + "); answered where paused";
                return "cloud data removed from " + on;
            }
        }
    }

    std::string fault(int step) {
        const std::string& name = anyMachine();
        const CloudDevice& device = at(name).device;
        sim::SimCloudFaults& faults = cloud.faults();
        switch (pick(8)) {
            case 0: {
                const bool send = pick(2) == 0;
                faults.throwOnNext(
                    send ? Request::send : Request::fetch,
                    static_cast<std::int64_t>(pick(2) == 0 ? Code::networkFailure : Code::serviceUnavailable),
                    1 + pick(2), pick(2) == 0 ? std::nullopt : std::optional<double>(30), device);
                return std::string("network error on ") + (send ? "send" : "fetch") + " for " + name;
            }
            case 1:
                faults.throwOnNext(pick(2) == 0 ? Request::send : Request::fetch,
                                   static_cast<std::int64_t>(pick(2) == 0 ? Code::notAuthenticated
                                                                          : Code::accountTemporarilyUnavailable),
                                   1, std::nullopt, device);
                return "account error for " + name;
            case 2:
                faults.loseNextResponse(device);
                return "lost response for " + name;
            case 3:
                faults.duplicateNextFetchBatch(device);
                return "duplicated fetch batch for " + name;
            case 4:
                // Whatever the deletions outstanding: the token's loss owes a reconciliation of any size.
                faults.expireTokens(machines.account(), CKSyncEngineAdapter::kZoneName);
                return "tokens expired";
            case 5:
                faults.setQuota(machines.account(), 0);
                later(step, [this] { cloud.faults().setQuota(machines.account(), 1'000'000'000); });
                return "quota full";
            case 6:
                faults.signOut(device);
                later(step, [this, name] { cloud.faults().signIn(at(name).device, machines.account()); });
                return "sign-out of " + name;
            default: {
                const auto delay = std::chrono::minutes(1 + pick(std::size_t{30}));
                faults.setPropagationDelay(machines.account(), delay);
                later(step, [this] { cloud.faults().setPropagationDelay(machines.account(), Duration::zero()); });
                return "keychain delay of " + std::to_string(delay.count()) + " min";
            }
        }
    }

    std::string write(const std::string& on) {
        switch (pick(10)) {
            case 0:
            case 1:
            case 2:
            case 3: {
                const std::string id = insert(on);
                if (pick(3) == 0) {
                    extend(on, id);
                    return "insert and extend " + id + " on " + on;
                }
                return "insert " + id + " on " + on;
            }
            case 4:
            case 5:
            case 6: {
                const auto id = heldID(on);
                if (!id) return "nothing to edit on " + on;
                foreignEdit(on, *id);
                return "edit " + *id + " on " + on;
            }
            case 7:
            case 8: {
                const auto id = heldID(on);
                if (!id) return "nothing to delete on " + on;
                remove(on, *id);
                return "delete " + *id + " on " + on;
            }
            default:
                if (pick(8) != 0) return "no wipe";
                wipe(on);
                return "wipe on " + on;
        }
    }

    std::string oneStep(int step) {
        for (int which = 0; which < 4; ++which) {
            if (heavyAt_[which] == step && !heavyDone_[which]) {
                heavyDone_[which] = true;
                // Each heavy step meets the machines on their own account.
                std::string back = returnAll();
                return back + heavy(which, step);
            }
        }
        const std::string on = anyMachine();
        int total = 0;
        for (const Draw& draw : draws_) total += draw.weight;
        int drawn = pick(total);
        for (const Draw& draw : draws_) {
            if (drawn < draw.weight) return draw.run(on, step);
            drawn -= draw.weight;
        }
        return "nothing drawn";
    }

    // ---- The draws ------------------------------------------------------------------------------
    // What one step may do, each with its weight out of the sum; a family of draws adds its rows.

    struct Draw {
        int weight;
        std::function<std::string(const std::string& on, int step)> run;
    };

    void addBaseDraws() {
        draws_.push_back({35, [this](const std::string& on, int) { return write(on); }});
        draws_.push_back({23, [this](const std::string& on, int) {
                              pump(on, pick(3) != 0);
                              return "pump " + on;
                          }});
        draws_.push_back({14, [this](const std::string&, int) {
                              static constexpr std::int64_t kSeconds[] = {1, 20, 300, 3'600, 86'400, 4 * 86'400};
                              const std::int64_t seconds = kSeconds[pick(std::size(kSeconds))];
                              runtime.advance(std::chrono::seconds(seconds));
                              return "clock +" + std::to_string(seconds) + " s";
                          }});
        draws_.push_back({5, [this](const std::string& on, int) { return killMidPump(on); }});
        draws_.push_back({23, [this](const std::string&, int step) { return fault(step); }});
    }

    // Account switches and returns, sign-outs and a status not available for a while, moves to new
    // hardware, and enables that fail late (a zone save refused while the machine starts again on
    // new hardware).
    void addAccountDraws() {
        draws_.push_back({5, [this](const std::string& on, int step) {
                              if (away_.contains(on)) return "no switch: " + on + " is away";
                              cloud.faults().switchAccount(at(on).device, "bob");
                              away(on, step, [this, on] { cloud.faults().switchAccount(at(on).device, "ada"); });
                              return "switch " + on + " to bob";
                          }});
        draws_.push_back({3, [this](const std::string& on, int step) {
                              if (away_.contains(on)) return "no sign-out: " + on + " is away";
                              const bool signOut = pick(2) == 0;
                              if (signOut) {
                                  cloud.faults().signOut(at(on).device);
                                  away(on, step, [this, on] { cloud.faults().signIn(at(on).device, "ada"); });
                                  return "sign-out of " + on + " for a while";
                              }
                              cloud.faults().setAccountStatus(at(on).device, 4);
                              away(on, step,
                                   [this, on] { cloud.faults().setAccountStatus(at(on).device, std::nullopt); });
                              return "account of " + on + " not available for a while";
                          }});
        draws_.push_back({2, [this](const std::string& on, int) {
                              const std::string back = returnAll();
                              moveToNewHardware(on);
                              return back + "move " + on + " to new hardware";
                          }});
        draws_.push_back({2, [this](const std::string& on, int) {
                              const std::string back = returnAll();
                              cloud.faults().failZone(CKSyncEngineAdapter::kZoneName,
                                                      static_cast<std::int64_t>(Code::permissionFailure), 1);
                              moveToNewHardware(on);
                              return back + "move " + on + " to new hardware while zone saves fail";
                          }});
    }

    // The wall clock back, a full disk under the sync's writes for a few steps, a cloud copy
    // damaged by another client until a later edit mends it, and records near the box limit
    // against a store that takes fewer bytes per request than the engine sends.
    void addRecoveryDraws() {
        cloud.options().maxBytesPerRequest = 2'000'000;
        draws_.push_back({4, [this](const std::string&, int) {
                              static constexpr std::int64_t kSeconds[] = {20, 3'600, 86'400};
                              const std::int64_t seconds = kSeconds[pick(std::size(kSeconds))];
                              runtime.setWallClock(Date::now().addingTimeInterval(-static_cast<double>(seconds)));
                              return "clock -" + std::to_string(seconds) + " s";
                          }});
        draws_.push_back({3, [this](const std::string& on, int step) {
                              if (full_.contains(on)) return "no full disk: " + on + " is full already";
                              full_.insert(on);
                              for (const char* when : {"INSERT", "UPDATE", "DELETE"}) {
                                  exec(*at(on).database, std::string("CREATE TRIGGER IF NOT EXISTS soak_full_") + when +
                                                             " BEFORE " + when +
                                                             " ON user_inputs WHEN EXISTS (SELECT 1 FROM "
                                                             "sync_suppress) BEGIN SELECT RAISE(ABORT, 'disk full'); "
                                                             "END");
                              }
                              later(step, [this, on] {
                                  full_.erase(on);
                                  for (const char* when : {"INSERT", "UPDATE", "DELETE"}) {
                                      exec(*at(on).database, std::string("DROP TRIGGER IF EXISTS soak_full_") + when);
                                  }
                              });
                              return "a full disk under the sync on " + on;
                          }});
        draws_.push_back({3, [this](const std::string& on, int step) {
                              const auto id = heldID(on);
                              if (!id || !tamperCloudCopy(*id)) return std::string("nothing to damage");
                              damaged_.insert(*id);
                              later(step, [this, id = *id] { mend(id); });
                              return "the cloud copy of " + *id + " damaged";
                          }});
        draws_.push_back({2, [this](const std::string& on, int) {
                              std::string made;
                              for (int i = 0; i < 3; ++i) {
                                  const std::string id = insert(on);
                                  largeEdit(on, id, 800'000);
                                  made += (made.empty() ? "" : ", ") + id;
                              }
                              return "large records " + made + " on " + on;
                          }});
    }

    // A machine that holds the record edits it, so that its save replaces the damaged copy.
    void mend(const std::string& id) {
        for (const std::string& name : names()) {
            if (!rows(name).contains(id)) continue;
            foreignEdit(name, id);
            return;
        }
    }

    // The machine is away from its account until a few steps on (or a heavy step, or the end);
    // each absence comes back once, by its own way back.
    void away(const std::string& on, int step, std::function<void()> back) {
        const int absence = ++absences_;
        away_[on] = absence;
        later(step, [this, on, absence] { comeBack(on, absence); });
        returns_[on] = std::move(back);
    }
    void comeBack(const std::string& on, int absence) {
        auto it = away_.find(on);
        if (it == away_.end() || it->second != absence) return;
        away_.erase(it);
        auto back = std::move(returns_.at(on));
        returns_.erase(on);
        back();
    }
    std::string returnAll() {
        std::string said;
        while (!away_.empty()) {
            const auto [name, absence] = *away_.begin();
            comeBack(name, absence);
            said += name + " back on its account; ";
        }
        return said;
    }

    std::uint64_t seed_;
    bool trace_;
    std::mt19937_64 random_;
    std::deque<std::string> log_;
    std::vector<std::pair<int, std::function<void()>>> later_;
    std::vector<int> heavyAt_;
    std::vector<bool> heavyDone_ = std::vector<bool>(4, false);
    std::vector<Draw> draws_;
    const ::testing::TestPartResultArray* failures_;
    std::size_t logged_ = 0;
    bool removed_ = false;
    std::map<std::string, int> away_;
    int absences_ = 0;
    std::set<std::string> full_;
    std::set<std::string> damaged_;
    std::map<std::string, std::function<void()>> returns_;
};

class SyncConvergenceSoak : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(SyncConvergence, SyncConvergenceSoak, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "keepTransientPending" : "dropTransientPending";
                         });

TEST_P(SyncConvergenceSoak, SeededRandomRunsKeepTheInvariantsAndSettleOnTheModel) {
    const auto started = std::chrono::steady_clock::now();
    const auto budget = std::chrono::seconds(environmentNumber("QUILLET_SYNC_SOAK_SECONDS").value_or(30));
    const std::optional<long long> only = environmentNumber("QUILLET_SYNC_SEED");
    const int steps = static_cast<int>(environmentNumber("QUILLET_SYNC_STEPS").value_or(kDefaultSteps));
    int seeds = 0;
    long long stepsRun = 0;
    for (std::uint64_t seed = only ? static_cast<std::uint64_t>(*only) : 1;; ++seed) {
        bool passed = false;
        {
            SoakRun run(seed, only.has_value());
            passed = run.soak(steps, seed == kWireSeed);
        }
        ++seeds;
        stepsRun += steps;
        if (!passed || only) break;
        if (seed >= kAlwaysSeeds && std::chrono::steady_clock::now() - started >= budget) break;
    }
    std::cout << "Soak: " << seeds << " seeds, " << stepsRun << " steps\n";
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// Seeds of the run with the recovery draws (clock moves back, a full disk, damaged and large
// records) besides the account ones, in every suite run.
constexpr std::uint64_t kRecoverySeeds[] = {1, 2, 3};

TEST_P(SyncConvergenceSoak, ClockMovesFullDisksDamagedAndLargeRecordsKeepTheInvariantsAndSettle) {
    const std::optional<long long> only = environmentNumber("QUILLET_SYNC_SEED");
    const int steps = static_cast<int>(environmentNumber("QUILLET_SYNC_STEPS").value_or(kDefaultSteps));
    for (const std::uint64_t seed : kRecoverySeeds) {
        const std::uint64_t chosen = only ? static_cast<std::uint64_t>(*only) : seed;
        SoakRun run(chosen, only.has_value(), DrawFamilies{true, true});
        if (!run.soak(steps, false) || only) break;
    }
}

// Seeds of the run with account changes and failed enables drawn, in every suite run.
constexpr std::uint64_t kAccountSeeds[] = {1, 2, 3, 4};

TEST_P(SyncConvergenceSoak, AccountChangesHardwareMovesAndFailedEnablesKeepTheInvariantsAndSettle) {
    const std::optional<long long> only = environmentNumber("QUILLET_SYNC_SEED");
    const int steps = static_cast<int>(environmentNumber("QUILLET_SYNC_STEPS").value_or(kDefaultSteps));
    for (const std::uint64_t seed : kAccountSeeds) {
        const std::uint64_t chosen = only ? static_cast<std::uint64_t>(*only) : seed;
        SoakRun run(chosen, only.has_value(), DrawFamilies{true});
        if (!run.soak(steps, false) || only) break;
    }
}

// Outside the default run: QUILLET_SYNC_SEEDS seeds (300) from QUILLET_SYNC_FIRST_SEED (1), each
// to its end whatever the others did, then the seeds that failed with their first failure.
//   build/tests/scenario_tests --gtest_also_run_disabled_tests
//       --gtest_filter='*SyncConvergenceSoak.DISABLED_ManySeeds*'
TEST_P(SyncConvergenceSoak, DISABLED_ManySeedsWithEveryFamilyOfDraws) {
    const auto first = static_cast<std::uint64_t>(environmentNumber("QUILLET_SYNC_FIRST_SEED").value_or(1));
    const auto seeds = static_cast<std::uint64_t>(environmentNumber("QUILLET_SYNC_SEEDS").value_or(300));
    const int steps = static_cast<int>(environmentNumber("QUILLET_SYNC_STEPS").value_or(kDefaultSteps));
    std::vector<std::string> failedSeeds;
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            SoakRun run(seed, false, DrawFamilies{true, true}, &failures);
            (void)run.soak(steps, seed % 10 == kWireSeed);
        }
        // Each distinct failure's first line, then the run's own report with its last steps.
        std::set<std::string> seen;
        std::string said;
        for (int i = 0; i < failures.size(); ++i) {
            const ::testing::TestPartResult& result = failures.GetTestPartResult(i);
            if (!result.failed()) continue;
            std::string message = result.message();
            while (!message.empty() && message.back() == '\n') message.pop_back();
            const bool report = message.find("rerun with QUILLET_SYNC_SEED") != std::string::npos;
            // A check's own words stand last, after what it compared.
            const std::size_t lastLine = message.rfind('\n');
            const std::string line = report || lastLine == std::string::npos
                                         ? message
                                         : message.substr(0, message.find('\n')) + " | " + message.substr(lastLine + 1);
            if (seen.size() >= kReportedFailures && !report) continue;
            if (!seen.insert(line).second) continue;
            said += "  " + line + "\n";
        }
        if (said.empty()) continue;
        failedSeeds.push_back(std::to_string(seed));
        std::cout << "seed " << seed << " failed:\n" << said;
    }
    std::cout << "Soak: " << seeds - failedSeeds.size() << " of " << seeds << " seeds passed\n";
    std::string listed;
    for (const std::string& seed : failedSeeds) listed += (listed.empty() ? "" : " ") + seed;
    EXPECT_TRUE(failedSeeds.empty()) << "failed seeds: " << listed;
}

}  // namespace
}  // namespace quillet
