// The engine tests' manager: a delegate that writes down every call in order and answers
// envelopeToSave from a table; and a fixture with simulated machines that each speak through an
// adapter of their own.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/logging/diagnostic_capture.h"
#include "foundation/identifiers/random_source.h"
#include "foundation/installed.h"
#include "platform/cloud/cloud_wire.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/runtime_test_support.h"
#include "platform/concurrency/task.h"
#include "platform/sim/sim_platform.h"
#include "sync/engine/ck_sync_engine_adapter.h"
#include "sync/records/sync_envelope.h"

namespace quillet::testing {

class RecordingEngineDelegate final : public CloudSyncEngineDelegate {
public:
    struct Call {
        std::string name;
        std::vector<std::string> names;  // record names, in order
        std::vector<std::string> more;   // deleted names of a fetch
        std::optional<SyncFailure> failure;
        std::vector<SyncEnvelope> envelopes;
    };

    std::vector<Call> calls;
    std::map<std::string, SyncEnvelope> envelopes;  // what envelopeToSave answers
    std::optional<Bytes> lastState;
    bool recordStateUpdates = false;

    // The calls' names, state updates left out unless asked for.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Call& call : calls) out.push_back(call.name);
        return out;
    }
    std::vector<Call> named(const std::string& name) const {
        std::vector<Call> out;
        for (const Call& call : calls) {
            if (call.name == name) out.push_back(call);
        }
        return out;
    }
    // Every fetched envelope's record name, over all calls.
    std::vector<std::string> fetchedNames() const {
        std::vector<std::string> out;
        for (const Call& call : named("didFetchRecordZoneChanges"))
            out.insert(out.end(), call.names.begin(), call.names.end());
        return out;
    }

    Task<void> engineStateDidUpdate(Bytes stateData) override {
        lastState = std::move(stateData);
        if (recordStateUpdates) calls.push_back({"engineStateDidUpdate", {}, {}, {}, {}});
        co_return;
    }
    Task<void> accountDidChange(std::string userRecordName) override {
        calls.push_back({"accountDidChange", {userRecordName}, {}, {}, {}});
        co_return;
    }
    Task<void> accountDidSignOut() override {
        calls.push_back({"accountDidSignOut", {}, {}, {}, {}});
        co_return;
    }
    Task<void> cloudZoneWasDeleted() override {
        calls.push_back({"cloudZoneWasDeleted", {}, {}, {}, {}});
        co_return;
    }
    Task<void> changeTokenExpired() override {
        calls.push_back({"changeTokenExpired", {}, {}, {}, {}});
        co_return;
    }
    Task<void> handleSyncFailure(SyncFailure failure, std::vector<std::string> recordNames) override {
        calls.push_back({"handleSyncFailure", std::move(recordNames), {}, failure, {}});
        co_return;
    }
    Task<void> didFetchRecordZoneChanges(std::vector<SyncEnvelope> fetched, std::vector<std::string> deleted) override {
        Call call{"didFetchRecordZoneChanges", {}, std::move(deleted), {}, fetched};
        for (const auto& envelope : fetched) call.names.push_back(envelope.recordName);
        calls.push_back(std::move(call));
        co_return;
    }
    Task<void> didSaveRecords(std::vector<SyncEnvelope> saved) override {
        Call call{"didSaveRecords", {}, {}, {}, saved};
        for (const auto& envelope : saved) call.names.push_back(envelope.recordName);
        calls.push_back(std::move(call));
        co_return;
    }
    Task<void> resolveServerRecordConflicts(std::vector<std::pair<std::string, SyncEnvelope>> conflicts) override {
        Call call{"resolveServerRecordConflicts", {}, {}, {}, {}};
        for (auto& [name, envelope] : conflicts) {
            call.names.push_back(name);
            call.envelopes.push_back(envelope);
        }
        calls.push_back(std::move(call));
        co_return;
    }
    Task<void> didDeleteRecords(std::vector<std::string> recordNames) override {
        calls.push_back({"didDeleteRecords", std::move(recordNames), {}, {}, {}});
        co_return;
    }
    Task<std::optional<SyncEnvelope>> envelopeToSave(std::string recordName) override {
        auto it = envelopes.find(recordName);
        if (it == envelopes.end()) co_return std::nullopt;
        co_return it->second;
    }
};

// One simulated machine's adapter and its recording manager.
struct EngineMachine {
    CloudDevice device = CloudDevice::current();
    std::shared_ptr<CKSyncEngineAdapter> adapter;
    std::shared_ptr<RecordingEngineDelegate> delegate = std::make_shared<RecordingEngineDelegate>();
};

class SyncEngineFixture : public ::testing::Test {
public:
    SyncEngineFixture() {
        DLS::shared().prepareCapture();
        DLS::shared().resumeAtLaunch();
    }
    ~SyncEngineFixture() override {
        DLS::shared().stopAfterSupportRequest();
        runtime.runUntilIdle();
    }

    static long logCount(std::string_view containing) {
        long count = 0;
        for (const auto& entry : DLS::shared().state().entries) count += entry.find(containing) != std::string::npos;
        return count;
    }

    // Runs the task to its end on the manual runtime and gives its value or rethrows.
    template <class F>
    auto run(F&& entry) {
        return runToEnd(runtime, std::forward<F>(entry));
    }

    // A new machine signed in to the account, its adapter attached to a recording delegate.
    EngineMachine machine(const std::string& name, std::optional<std::string> account = "ada") {
        return onDevice(cloud.addDevice(name, std::move(account)));
    }
    // Another adapter on the machine, made from the state bytes, as after a restart.
    EngineMachine onDevice(const CloudDevice& device, std::optional<Bytes> state = std::nullopt, bool attach = true) {
        EngineMachine made;
        made.device = device;
        made.adapter =
            CKSyncEngineAdapter::make(std::move(state), CKContainer(CKSyncEngineAdapter::kContainerIdentifier, device));
        if (attach) {
            std::weak_ptr<CloudSyncEngineDelegate> delegate = made.delegate;
            run([&]() { return made.adapter->setDelegate(delegate); });
        }
        return made;
    }

    // A sealed envelope of the text under the test key.
    SyncEnvelope envelope(const std::string& recordID, const std::string& text = "payload") {
        const Bytes payload(text.begin(), text.end());
        return SyncSealing::seal(SyncRecordType::userInput, recordID, "KEY-1", key, payload);
    }
    static std::string recordName(const std::string& recordID) { return "UserInput:" + recordID; }

    // Queues and sends saves of the record IDs from the machine.
    void saveFrom(EngineMachine& m, const std::vector<std::string>& recordIDs) {
        std::vector<std::string> names;
        for (const auto& id : recordIDs) {
            names.push_back(recordName(id));
            m.delegate->envelopes[recordName(id)] = envelope(id);
        }
        run([&]() { return m.adapter->addPendingSaves(names); });
        run([&]() { return m.adapter->sendChanges(); });
    }

    ManualRuntime runtime;
    sim::SimPlatform sim;
    ScopedInstall<std::shared_ptr<RandomSource>> random{&RandomSource::install,
                                                        std::make_shared<SeededRandomSource>(87)};
    sim::SimCloudService& cloud = sim.cloud();
    SymmetricKey key = SymmetricKey::random();
};

}  // namespace quillet::testing
