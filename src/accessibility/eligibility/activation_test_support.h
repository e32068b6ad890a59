// What the forced-activation tests script: the simulated applications an activation meets (a
// chat window with text above its field, a browser field with an address, a document editor's
// page, a terminal, an application the screen context excludes, a fresh copy on the
// clipboard), a stand-in model whose prefill runs on a fake generation executor, and a
// telemetry collector that keeps the activation samples. Tests only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/eligibility/activation_model.h"
#include "foundation/locked.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_docs_page.h"
#include "prompt/prompt_chunk.h"
#include "runtime/fake_tokenizer_test_support.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet::testing {

// Keeps every activation sample.
class RecordingTelemetry final : public LatencyTelemetryCollector {
public:
    void recordPromptLoadWork(const LatencyTelemetry::PromptLoadWork&) override {}
    void recordActivation(const LatencyTelemetry::ActivationSample& sample) override {
        samples.withLock([&](auto& s) { s.push_back(sample); });
    }
    Locked<std::vector<LatencyTelemetry::ActivationSample>> samples;
};

// A model with a byte tokenizer whose prefill runs on its own serial executor, the fake
// generation executor, and is recorded there. A hold makes each prefill sleep first, so that
// a test can cancel an activation while it waits.
class FakeActivationModel final : public ActivationModel, public ActivationModel::Source {
public:
    struct Prefill {
        std::vector<std::int32_t> tokens;
        std::optional<std::vector<PCH>> chunkMap;
        bool onGenerationExecutor = false;
    };

    std::shared_ptr<TokenizerProtocol> tokenizer() override { return fakeTokenizer; }
    Task<void> prefill(std::vector<std::int32_t> tokens, std::optional<std::vector<PCH>> chunkMap) override {
        co_await on(generationExecutor);
        if (hold.count() > 0) co_await sleepFor(hold);
        prefills.withLock([&](auto& p) {
            p.push_back({std::move(tokens), std::move(chunkMap), generationExecutor.isCurrent()});
        });
    }

    bool isLoaded(MonitoredCompletionManager&) override { return loaded; }
    std::shared_ptr<ActivationModel> model(const std::shared_ptr<MonitoredCompletionManager>&) override {
        if (!available) return nullptr;
        loaded = true;
        return std::shared_ptr<ActivationModel>(self.lock(), this);
    }

    static std::shared_ptr<FakeActivationModel> install() {
        auto model = std::make_shared<FakeActivationModel>();
        model->self = model;
        ActivationModel::setSourceForTesting(model);
        return model;
    }

    std::weak_ptr<FakeActivationModel> self;
    std::shared_ptr<FakeTokenizer> fakeTokenizer = std::make_shared<FakeTokenizer>();
    SerialExecutor generationExecutor{"fake generation executor"};
    Duration hold{0};
    bool available = true;
    bool loaded = false;
    Locked<std::vector<Prefill>> prefills;
};

// The simulated places an activation starts from; each is launched, made frontmost and has
// its field focused.
struct ActivationPlaces {
    sim::SimDesktop& desktop;
    sim::SimWindow* lastChatWindow = nullptr;

    // A chat window of 800 × 500 points with two messages above its reply field.
    sim::SimElement& chatField(const std::string& bundleIdentifier, const std::string& name = "Chat") {
        auto& app = desktop.launch({.bundleIdentifier = bundleIdentifier, .name = name});
        auto& window = app.addWindow({.title = "Team chat", .frame = {100, 100, 800, 500}});
        lastChatWindow = &window;
        window.addStaticText("Meeting moved to room 12", CGRect(130, 160, 500, 20));
        window.addStaticText("Bring the printed agenda please", CGRect(130, 220, 500, 20));
        auto& field = window.addTextField({.frame = CGRect(130, 540, 600, 28), .text = "Typed reply"});
        focus(app, field);
        return field;
    }

    // A browser window whose page, at the address, has a text area under a heading.
    sim::SimElement& webField(const std::string& url, const std::string& browser = "com.google.Chrome") {
        auto& app = desktop.launch({.bundleIdentifier = browser, .name = "Browser"});
        auto& window = app.addWindow({.title = "Compose", .frame = {100, 100, 900, 600}});
        auto& page = window.addWebArea(url, CGRect(100, 130, 900, 570));
        page.addStaticText("Write a note to the team about the launch", CGRect(130, 170, 600, 20));
        auto& field = page.addTextArea({.frame = CGRect(130, 300, 700, 200), .text = "Dear team, "});
        focus(app, field);
        return field;
    }

    // A document editor's page in a browser.
    sim::SimElement& docsField() {
        auto& app = desktop.launch({.bundleIdentifier = "com.google.Chrome", .name = "Browser"});
        auto& window = app.addWindow({.title = "Untitled document", .frame = {0, 30, 1100, 800}});
        sim::DocsPage page = sim::addDocsPage(window, {.field = {.text = "Meeting notes"}});
        focus(app, *page.field);
        return *page.field;
    }

    // A terminal's window with a shell prompt.
    sim::SimElement& terminalField() {
        auto& app = desktop.launch({.bundleIdentifier = "com.apple.Terminal", .name = "Terminal"});
        auto& window = app.addWindow({.title = "bash", .frame = {100, 100, 800, 500}});
        auto& field = window.addTextArea({.frame = CGRect(100, 130, 800, 470), .text = "$ git status\n$ "});
        focus(app, field);
        return field;
    }

    // An application without a focused element: its window holds only a label.
    sim::SimApp& unfocusedApplication() {
        auto& app = desktop.launch({.bundleIdentifier = "com.example.viewer", .name = "Viewer"});
        app.addWindow({.title = "Photo", .frame = {100, 100, 800, 500}}).addStaticText("IMG_0001");
        desktop.activate(app);
        return app;
    }

    void focus(sim::SimApp& app, sim::SimElement& field) {
        desktop.activate(app);
        app.focus(field);
    }
};

}  // namespace quillet::testing
