/*
 * Checks the model group at three levels: its static rules on hand-made specs, the rendered pane
 * driven through a view inspector, and a real HTTP download from a loopback server. The fixtures
 * build on each other, so the download tests inherit the fixed chip and memory that decide the
 * recommendation and the notices. A pane test arranges the repository and the simulated machine
 * first, then hosts the pane, acts on its controls and lets the runtime go idle before it reads
 * stored state. Inspector lookups throw when a control is absent, which is how the tests prove
 * that something is not shown.
 */
#include "settings/panes/general_model_group.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "models/model_download_test_support.h"
#include "models/model_recommendation.h"
#include "platform/appkit/ns_progress_indicator.h"
#include "platform/net/curl_transport.h"
#include "platform/net/loopback_server_test_support.h"
#include "platform/sim/sim_system.h"
#include "platform/swiftui/hosting_render_test_support.h"
#include "settings/panes/general_settings_pane.h"
#include "settings/panes/model_labels.h"
#include "settings/panes/model_pane_test_support.h"
#include "settings/settings_services_test_support.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using Sections = GeneralModelGroup::PickerSections;

// The reference points into the list that recommendationCandidates() hands out, so that list has
// to outlive the call. An index past its end throws from at() and fails the test.
const ModelSpec& candidate(std::size_t i) { return ModelSpec::recommendationCandidates().at(i).model; }

// A spec that is neither a recommendation candidate nor on disk. Passing nullopt as the size
// stands for a model whose size is unknown; the host path also becomes part of the route that the
// download fixture serves.
ModelSpec remote(std::string identifier, std::optional<std::int64_t> size = 1024) {
    return ModelSpec{.identifier = std::move(identifier),
                     .quantization = "Q8_0",
                     .quantizationDelimiter = "-",
                     .host = ModelSpec::Host::huggingFace("tests/tiny"),
                     .displayName = "Remote",
                     .size = size};
}

class GeneralModelGroupRulesTest : public sim::SimTest {};

// The expected numbers are indexes into each case's own list, in list order. In the second case
// the candidate sits at index 1, so the two others keep 0 and 2 rather than being renumbered
// within their section.
TEST_F(GeneralModelGroupRulesTest, PickerSectionsByRecommendationAndHost) {
    // Only the host changes, so the key still matches a candidate. That is what puts index 0 into
    // both the recommended and the custom section in the last case.
    ModelSpec localCandidate = candidate(1);
    localCandidate.host = ModelSpec::Host::local();
    ModelSpec custom = remote("my-own");
    custom.host = ModelSpec::Host::local();
    struct Case {
        std::vector<ModelSpec> models;
        Sections sections;
    };
    const std::vector<Case> cases{
        {{}, {}},
        {{remote("other-a"), candidate(0), remote("other-b")}, {{1}, {0, 2}, {}}},
        {{candidate(0), custom, remote("other")}, {{0}, {2}, {1}}},
        // Recommended and local: listed in both sections.
        {{localCandidate, custom}, {{0}, {}, {0, 1}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GeneralModelGroup::modelPickerSections(cases[i].models), cases[i].sections);
    }
}

TEST_F(GeneralModelGroupRulesTest, LabelsAdapterNamesAndTheBatteryEffect) {
    // 1288490188 bytes divided by 2^30 is 1.2, so the text counts in binary gigabytes; a division
    // by 10^9 would give 1.3.
    EXPECT_EQ(gigabytesText(1288490188), "1.2 GB");
    // The arrow marks a model that is not on disk. With an unknown size the label drops the
    // parentheses altogether, while the button's size text falls back to a vague phrase.
    EXPECT_EQ(modelPickerLabel(remote("gone", 1288490188)), "\u2B07\uFE0F Remote (1.2 GB)");
    EXPECT_EQ(modelPickerLabel(remote("gone", std::nullopt)), "\u2B07\uFE0F Remote");
    EXPECT_EQ(downloadSizeText(remote("gone", std::nullopt)), "a few GB");

    struct Adapter {
        std::string name, shown;
    };
    // Both prefixes are removed in turn and only at the very start: "lora-gemma-3-1b-formal"
    // becomes "gemma-3-1b-formal" and then "formal". A bare "lora-" leaves an empty name, and an
    // identifier further inside the name is kept.
    for (const auto& a : std::vector<Adapter>{{"lora-gemma-3-1b-formal", "formal"},
                                              {"gemma-3-1b-casual", "casual"},
                                              {"lora-casual", "casual"},
                                              {"formal", "formal"},
                                              {"lora-", ""},
                                              {"other-gemma-3-1b-x", "other-gemma-3-1b-x"}}) {
        EXPECT_EQ(GeneralModelGroup::adapterDisplayName(a.name, "gemma-3-1b"), a.shown) << a.name;
    }

    const std::vector<ModelSpec> listed{candidate(0), candidate(3)};
    EXPECT_EQ(GeneralModelGroup::batteryModelEffect(std::nullopt, listed), std::nullopt);
    EXPECT_EQ(GeneralModelGroup::batteryModelEffect(candidate(3).key(), listed),
              "uses a smaller model (" + candidate(3).displayName + ")");
    // A battery model that is no longer on offer still gets its note, just without a display name.
    EXPECT_EQ(GeneralModelGroup::batteryModelEffect("unknown-key", listed), "uses a smaller model");

    EXPECT_EQ(GeneralModelGroup::recommendedButtonTitle(remote("gone", std::nullopt)),
              "Download Recommended Model (a few GB)");
    EXPECT_EQ(GeneralModelGroup::recommendedButtonTitle(remote("gone", 1288490188)),
              "Download Recommended Model (1.2 GB)");
}

class GeneralModelGroupTest : public testing::ModelPaneTest {
protected:
    // Pins 64 GiB and a known chip, because both feed the recommendation and the notices. Without
    // them the expected results would hang on the simulator's defaults.
    void SetUp() override {
        ModelPaneTest::SetUp();
        sim.system().setPhysicalMemory(64ull << 30);
        sim.system().setChipName("Apple M1");
    }
    // Hosts a new pane on each call, whose model refreshes the list of models when it is built.
    // Anything a test wants to see from the start has to be arranged before this.
    std::shared_ptr<NSHostingView> pane() {
        return host(AnyView(GeneralSettingsPane{testing::settingsServices()}), 2600);
    }
    static ViewInspector::Control modelPicker(const ViewInspector& inspector) { return inspector.picker("AI model"); }
    // Writes one placeholder file per name into the model's adapter directory. The names carry no
    // extension here; ".gguf" is added, and the tests rely only on the file names, not the
    // contents.
    void makeAdapters(const ModelSpec& m, const std::vector<std::string>& names) const {
        const auto adapters = ModelRepository::adapterDirectoryPath(m.identifier);
        std::filesystem::create_directories(adapters);
        for (const auto& n : names) std::ofstream(adapters / (n + ".gguf")) << "adapter";
    }
};

TEST_F(GeneralModelGroupTest, ThePickerShowsItsSectionsAndACustomFileAfterTheApplicationBecomesActive) {
    auto h = pane();
    ViewInspector inspector(*h);
    const auto rows = modelPicker(inspector).menuRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "[Recommended]");
    EXPECT_NE(std::find(rows.begin(), rows.end(), "[Other Models]"), rows.end());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "[Custom Models]"), rows.end()) << "no custom file yet";

    // The file alone changes nothing on screen, since the pane refreshes its list on becoming
    // active and not by watching the folder. The menu is read once before the notification to
    // prove that.
    std::ofstream(folder.path() / "my-notes-model-Q4_K_M.gguf") << "gguf";
    const auto before = modelPicker(inspector).menuRows();
    EXPECT_EQ(std::find(before.begin(), before.end(), "[Custom Models]"), before.end()) << "not before the return";
    becomeActive();
    const auto after = modelPicker(inspector).menuRows();
    const auto custom = std::find(after.begin(), after.end(), "[Custom Models]");
    ASSERT_NE(custom, after.end());
    // The heading has to be followed by a row before the next line may dereference it.
    ASSERT_NE(custom + 1, after.end());
    // The check mark is the label's sign for a model on disk, which a file found in the folder is
    // by definition.
    EXPECT_TRUE((custom + 1)->starts_with("\u2705 ")) << *(custom + 1);
}

TEST_F(GeneralModelGroupTest, TheNoticesFollowTheCurrentModel) {
    // Plenty of memory on a chip of the standard tier: the most demanding candidate is slow.
    struct Case {
        std::string name;
        ModelSpec model;
        // Runs after the common reset and before the pane is built, so a case states only how it
        // differs from a roomy machine without errors.
        std::function<void()> arrange;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    };
    ModelSpec gemma3 = candidate(3);
    const std::string slow = "This model may be slower than expected on your system.";
    const std::string terms = "Gemma AI models are subject to";
    const std::vector<Case> cases{
        {"slow for this chip", candidate(0), [] {}, {slow}, {terms}},
        {"gemma 3 terms", candidate(4), [] {}, {terms}, {slow}},
        {"no disk",
         candidate(4),
         [this] { sim.system().setVolumeAvailableCapacity(1ull << 20); },
         {"It is possible that your system does not have enough free disk space"},
         {}},
        {"little memory",
         candidate(4),
         [this] { sim.system().setPhysicalMemory(4ull << 30); },
         {"It is possible that your system does not have enough system memory"},
         {}},
        {"failed download",
         candidate(4),
         [this] {
             // The message is stored together with the identifier of the model that failed, here
             // the case's current model, so the notice belongs to what the picker shows.
             repository.lastDownloadErrorMessage = "The model download failed: reset";
             repository.lastDownloadErrorModelIdentifier = candidate(4).identifier;
         },
         {"The model download failed: reset"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts again from 64 GiB of memory, 200 GiB of disk and no error. Otherwise
        // the 1 MiB of free disk from one case would still be in force in the next and could add
        // its notice there.
        sim.system().setPhysicalMemory(64ull << 30);
        sim.system().setVolumeAvailableCapacity(200ull << 30);
        repository.lastDownloadErrorMessage.reset();
        repository.setDefaultModel(c.model);
        c.arrange();
        auto h = pane();
        ViewInspector inspector(*h);
        for (const auto& text : c.shown)
            EXPECT_TRUE(showsTextStarting(inspector, text)) << text << "\n" << inspector.dump();
        for (const auto& text : c.absent) EXPECT_FALSE(showsTextStarting(inspector, text)) << text;
        EXPECT_TRUE(showsTextStarting(inspector, "Select the model used for completions."));
    }
    // The terms are for Gemma 3 only.
    ModelSpec gemma4 = candidate(1);
    // Guards the premise: if the candidates are reordered, this fails instead of letting the check
    // below pass for the wrong model.
    ASSERT_EQ(gemma4.family, ModelFamily::gemma4);
    repository.setDefaultModel(gemma4);
    auto h = pane();
    EXPECT_FALSE(showsTextStarting(ViewInspector(*h), terms));
}

TEST_F(GeneralModelGroupTest, TheRecommendedModelIsFoundByKeyAndAnUnlistedOneChangesNothing) {
    const auto recommendation = GeneralModelGroup::recommendationForThisMachine();
    repository.refreshAvailableModels();
    const auto available = repository.availableModels();
    // The listed entry carries adapters the candidate lacks; the key still finds it.
    ModelSpec ideal = recommendation.ideal;
    // Computes the expected index independently of the function under test, by the same key
    // comparison.
    const auto listed =
        std::find_if(available.begin(), available.end(), [&](const ModelSpec& m) { return m.key() == ideal.key(); });
    ASSERT_NE(listed, available.end());
    ASSERT_NE(listed, available.begin()) << "the first entry would hide an index-0 fallback";
    // Makes the spec differ from the listed entry in a field outside the key, so a search that
    // compared whole specs could miss it.
    ideal.availableAdapters = {"lora-something"};
    // Starts at the first entry, which the assertion above showed is not the recommended one, so
    // that the move to its index can be seen.
    repository.setIndexOfSelectedModel(0);
    GeneralModelGroup::selectRecommendedModel(repository, ideal, true);
    EXPECT_EQ(repository.indexOfSelectedModel(), int(listed - available.begin()));
    EXPECT_FALSE(repository.downloadTask) << "it was on disk";

    repository.setIndexOfSelectedModel(0);
    const int before = repository.indexOfSelectedModel();
    // Passing false for wasDownloaded is the case that would start a download if the model were
    // listed. The empty task therefore shows that the search failing stops both steps.
    GeneralModelGroup::selectRecommendedModel(repository, remote("not-on-offer", 8ll << 30), false);
    EXPECT_EQ(repository.indexOfSelectedModel(), before);
    EXPECT_FALSE(repository.downloadTask) << "no unrelated download";
}

TEST_F(GeneralModelGroupTest, TheRecommendedBoxOffersItsButtonOnlyForAnotherModel) {
    const ModelSpec ideal = GeneralModelGroup::recommendationForThisMachine().ideal;
    repository.setDefaultModel(ideal);
    auto h = pane();
    ViewInspector inspector(*h);
    EXPECT_NO_THROW(inspector.find("Recommended for your system: " + ideal.displayName));
    EXPECT_THROW(inspector.button(GeneralModelGroup::recommendedButtonTitle(ideal)), Error);

    // Picks a model that is certain not to be the recommended one, whichever candidate this
    // machine gets. The same hosted pane is then updated, so the button has to appear through a
    // new evaluation and not through a new pane.
    repository.setDefaultModel(candidate(4).key() == ideal.key() ? candidate(3) : candidate(4));
    h->update();
    EXPECT_NO_THROW(inspector.button(GeneralModelGroup::recommendedButtonTitle(ideal)));
}

TEST_F(GeneralModelGroupTest, ChoosingAnotherModelClearsTheAdapterAndItsRow) {
    const ModelSpec withAdapters = candidate(3);
    // One name carries both prefixes and the other none; the menu shows them as "formal" and
    // "casual", listed alphabetically after "None".
    makeAdapters(withAdapters, {"lora-" + withAdapters.identifier + "-formal", "casual"});
    // The files and the stored key are in place before the refresh and the pane, so the pane opens
    // with this model current and its adapters found.
    ModelRepository::setStoredSelectedModel(withAdapters.key());
    repository.refreshAvailableModels();
    auto h = pane();
    ViewInspector inspector(*h);
    auto adapters = inspector.picker("Model adapter");
    EXPECT_EQ(adapters.selectedTitle(), "None");
    EXPECT_EQ(adapters.menuRows(), (std::vector<std::string>{"None", "casual", "formal"}));
    adapters.selectTitle("formal");
    runtime.runUntilIdle();
    // What is stored is the file's full name without its extension, not the shortened title that
    // was clicked.
    EXPECT_EQ(ModelRepository::selectedAdapter(), "lora-" + withAdapters.identifier + "-formal");

    modelPicker(inspector).selectTitle(modelPickerLabel(candidate(4)));
    runtime.runUntilIdle();
    EXPECT_EQ(repository.defaultModel().key(), candidate(4).key());
    EXPECT_EQ(ModelRepository::selectedAdapter(), std::nullopt);
    // The newly chosen model has no adapter files, so the whole picker goes away instead of
    // staying with just "None".
    EXPECT_THROW(inspector.picker("Model adapter"), Error);
    EXPECT_NO_THROW(inspector.button("Download")) << "a missing model is not downloaded by choosing it";
    EXPECT_FALSE(repository.downloadTask);
}

// A download from a loopback server that holds the second half of the file until released.
class GeneralDownloadTest : public GeneralModelGroupTest {
protected:
    // The base URL, the spec's size and the route are all in place before a test can press
    // Download. The size comes from the bytes really made, not from the default of remote(), so
    // the spec and the served file agree.
    void SetUp() override {
        ASSERT_TRUE(server.isBound());
        GeneralModelGroupTest::SetUp();
        MainAppPreferences::sharedInstance().setValue(server.url("/"), ModelPreferenceKeys::modelHostingBaseURL);
        body = std::make_shared<std::string>(testing::makeGGUF(folder.path() / "scratch", 65536));
        model.size = std::int64_t(body->size());
        repository.setDefaultModel(model);
        // The handler runs on the server's thread, so it captures shared pointers by value and
        // never reaches into the fixture.
        auto file = body;
        auto held = gate;
        server.server().Get("/" + model.host.path + "/resolve/main/" + model.identifierFileName(),
                            [file, held](const httplib::Request&, httplib::Response& r) {
                                r.set_content_provider(
                                    file->size(), "application/octet-stream",
                                    [file, held](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                        // The server's thread waits at the half until the test lets go.
                                        if (offset >= file->size() / 2) held->wait();
                                        return sink.write(file->data() + offset,
                                                          std::min<std::size_t>(4096, file->size() - offset));
                                    });
                            });
    }
    // The gate opens first, because a test that failed early leaves the server's thread waiting in
    // it and the download could never end. Only when the task is gone, or 20 seconds have passed,
    // are the server and its base URL taken away.
    void TearDown() override {
        gate->open();
        runtime.runUntil([&] { return repository.downloadTask == nullptr; }, 20s);
        server.release();
        MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::modelHostingBaseURL);
        GeneralModelGroupTest::TearDown();
    }

    testing::LoopbackServer server;
    // Installed along with the fixture, before SetUp runs, so the download crosses a real
    // connection to the loopback server.
    ScopedInstall<std::shared_ptr<HTTPTransport>> curl{&HTTPTransport::install, std::make_shared<CurlTransport>()};
    ModelSpec model = remote("tiny-download");
    std::shared_ptr<std::string> body;
    // Holds the server's thread until opened.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool isOpen = false;
        // The predicate covers both a gate opened before the wait and a spurious wake-up. The flag
        // is never reset, so later chunks pass straight through.
        void wait() {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return isOpen; });
        }
        void open() {
            {
                // Setting the flag under the mutex keeps the notification from slipping in between
                // a waiter's check and its sleep.
                std::lock_guard lock(mutex);
                isOpen = true;
            }
            changed.notify_all();
        }
    };
    // Shared with the route's handler, which keeps its own reference.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

TEST_F(GeneralDownloadTest, DownloadShowsTheProgressBarUntilTheModelIsOnDisk) {
    // In a window of its own, rendered once the download runs.
    auto host = std::make_shared<NSHostingView>(AnyView(GeneralSettingsPane{testing::settingsServices()}));
    // Asks for the height the pane wants at a width of 640 and rounds it up, so that the window
    // does not cut off a fraction of a point.
    const CGFloat height = std::ceil(host->sizeThatFits({640, std::nullopt}).height);
    NSWindow window(CGRect(80, 80, 640, height), NSWindow::titled);
    window.setContentView(host);
    host->setFrame(CGRect(0, 0, 640, height));
    window.orderFrontRegardless();
    host->update();
    runtime.runUntilIdle();
    ViewInspector inspector(*host);
    // The progress bar is found as a "Representable", so an empty result means that no bar is
    // shown.
    EXPECT_TRUE(inspector.findAll("Representable").empty());
    inspector.button("Download").tap();
    runtime.runUntilIdle();
    ASSERT_TRUE(repository.downloadTask);
    EXPECT_FALSE(inspector.button("Download").record().enabled) << "one download at a time";

    // Half of the file is there: the bar shows it.
    const auto bar = [&]() -> NSProgressIndicator* {
        const auto bars = inspector.findAll("Representable");
        return bars.empty() ? nullptr : dynamic_cast<NSProgressIndicator*>(bars[0]->view.get());
    };
    // The server stops at about half, so the share can pass 0.45 but not finish while the gate is
    // shut. That makes the state in between stable enough to check and render.
    ASSERT_TRUE(runtime.runUntil([&] { return bar() && bar()->fraction() >= 0.45; }, 20s));
    EXPECT_LT(bar()->fraction(), 1.0);
    const auto downloading = sim::renderInBothAppearances(sim.desktop(), window, "settings", "general-downloading");
    EXPECT_TRUE(downloading.light && downloading.dark);

    // Lets the second half through. The task becoming null marks the end, and the idle run after
    // it lets the pane catch up before it is inspected.
    gate->open();
    ASSERT_TRUE(runtime.runUntil([&] { return repository.downloadTask == nullptr; }, 20s));
    runtime.runUntilIdle();
    EXPECT_TRUE(model.isDownloaded());
    EXPECT_TRUE(inspector.findAll("Representable").empty());
    EXPECT_THROW(inspector.button("Download"), Error);
    // The expected label is computed after the download, so it carries the mark of a model on disk
    // and the picker must have been redrawn to match it.
    EXPECT_EQ(modelPicker(inspector).selectedTitle(), modelPickerLabel(model));
}

}  // namespace
}  // namespace quillet
