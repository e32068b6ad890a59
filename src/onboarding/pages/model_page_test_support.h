// The fixture of the model pages' tests: a Mac described by its chip, memory and free space,
// an empty models folder, and downloads from a loopback server. Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "analytics/analytics_test_support.h"
#include "foundation/installed.h"
#include "models/model_download_test_support.h"
#include "models/model_preference_keys.h"
#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "platform/net/curl_transport.h"
#include "platform/net/loopback_server_test_support.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"
#include "support/test_env.h"

namespace quillet::testing {

using namespace std::chrono_literals;

// The ull suffix makes the arithmetic 64-bit: 100 * kGiB is 107374182400, which would not fit in
// 32 bits.
inline constexpr std::uint64_t kGiB = 1ull << 30;

// The repository is a shared singleton that outlives each test, so what a test changes in it has
// to be undone in TearDown().
class ModelPageTest : public sim::SimTest {
public:
    void SetUp() override {
        // A fatal check, because the hosting URL set below is of no use without a listening
        // server.
        ASSERT_TRUE(server.isBound());
        repository.setModelsDirectoryPath(folder.path());
        repository.forgetAvailableModels();
        MainAppPreferences::sharedInstance().setValue(server.url("/"), ModelPreferenceKeys::modelHostingBaseURL);
        mac("Apple M1", 8, 100 * kGiB);  // the smallest candidate, a gemma3 model
    }
    // The order matters. Held responses are released first, or a running download could not finish
    // and the wait would last its full 20 seconds. The repository is reset after that, so a late
    // result cannot write into the cleaned state.
    void TearDown() override {
        server.release();
        runtime.runUntil([&] { return repository.downloadTask == nullptr; }, 20s);
        runtime.runUntilIdle();
        repository.setModelsDirectoryPath(std::nullopt);
        repository.forgetAvailableModels();
        repository.downloadTask.reset();
        repository.lastDownloadErrorMessage.reset();
        repository.lastDownloadErrorModelIdentifier.reset();
    }
    // Memory is given in GiB but free space in bytes, so callers multiply the latter by kGiB.
    // Nullopt stands for a volume whose free space is unknown.
    void mac(const char* chip, std::uint64_t memoryGiB, std::optional<std::uint64_t> free) {
        sim.system().setChipName(chip);
        sim.system().setPhysicalMemory(memoryGiB * kGiB);
        sim.system().setVolumeAvailableCapacity(free);
    }
    static const ModelSpec& candidate(std::size_t index) { return ModelSpec::recommendationCandidates()[index].model; }
    // Must match the path the repository requests under the hosting base URL, or the server has no
    // handler for the download.
    static std::string path(const ModelSpec& model) {
        return "/" + model.host.path + "/resolve/main/" + model.identifierFileName();
    }
    // Serves the model's file; held until released when asked, so the download stays running.
    void serve(const ModelSpec& model, bool hold, int status = 200) {
        // Shared and captured by value, because the handler runs after serve() has returned.
        auto body = std::make_shared<std::string>(makeGGUF(folder.path() / "scratch", 4096));
        server.server().Get(path(model), [this, body, hold, status](const httplib::Request&, httplib::Response& r) {
            if (hold) server.holdUntilReleased();
            r.status = status;
            // A failing status is sent without a body, so serve(model, false, 404) plays a server
            // that lacks the file.
            if (status == 200) r.set_content(*body, "application/octet-stream");
        });
    }
    bool waitForDownload() {
        // When the download does not end in time this returns false at once. Otherwise the comma
        // expression first runs the work still queued, such as the page's main queue updates, and
        // then yields true.
        return runtime.runUntil([&] { return repository.downloadTask == nullptr; }, 20s) &&
               (runtime.runUntilIdle(), true);
    }
    // The last event of this name wins, so a repeated event hides the earlier ones.
    std::optional<AnalyticsAttributes> attributesOf(const std::string& name) {
        std::optional<AnalyticsAttributes> last;
        for (const auto& event : analytics.recorder().events()) {
            if (event.name == name) last = event.attributes;
        }
        return last;
    }

    ModelRepository& repository = ModelRepository::shared();
    TempDir folder;
    LoopbackServer server;
    ScopedInstall<std::shared_ptr<HTTPTransport>> curl{&HTTPTransport::install, std::make_shared<CurlTransport>()};
    // The maker returns null, so a finished download does not lead to a real completion manager
    // being built.
    ScopedInstall<ModelRepository::CompletionManagerMaker> noManager{
        &ModelRepository::installCompletionManagerMaker,
        [](const ModelSpec&, std::int64_t) -> MadeCompletionManager { return nullptr; }};
    RecordedAnalytics analytics;
};

}  // namespace quillet::testing
