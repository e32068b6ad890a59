// The fixture of the product adapter's tests: the simulated platform, a key of the tests' own,
// a store file under the simulated home, and adapters made over them. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analytics/adapters/quillet_analytics_adapter.h"
#include "platform/sim/sim_test.h"
#include "platform/system/files.h"

namespace quillet::testing {

class QuilletAnalyticsFixture : public sim::SimTest {
protected:
    using Adapter = QuilletAnalyticsAdapter;
    using Event = QuilletAnalyticsAdapter::Event;

    static Bytes key() {
        Bytes k(32);
        for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0xA0 + i);
        return k;
    }

    // Timers and the first upload out of the way unless a test brings them back.
    static Adapter::Tuning quietTuning() {
        Adapter::Tuning tuning;
        tuning.initialUploadDelay = 1e7;
        tuning.uploadInterval = 1e7;
        return tuning;
    }

    std::filesystem::path storePath() const { return sim.home() / "cache" / "tests" / Adapter::kStoreFileName; }

    // A sealing key, no endpoint: events are queued and stored, never sent.
    Adapter::Configuration localConfiguration() {
        Adapter::Configuration c;
        c.sealingKey = key();
        c.storageURL = storePath();
        c.tuning = quietTuning();
        std::filesystem::create_directories(storePath().parent_path());
        return c;
    }

    std::shared_ptr<Adapter> started(Adapter::Configuration configuration) {
        auto adapter = Adapter::make(std::move(configuration));
        adapter->start(std::nullopt);
        return adapter;
    }

    std::optional<std::vector<Event>> storedEvents() const {
        const auto bytes = readFile(storePath());
        if (!bytes) return std::nullopt;
        return Adapter::openEvents(*bytes, key());
    }

    static std::vector<std::string> names(const std::vector<Event>& events) {
        std::vector<std::string> out;
        for (const Event& e : events) out.push_back(e.name);
        return out;
    }
};

}  // namespace quillet::testing
