/*
 * Drives the whole pane: a test sets the stored key, the repository or the power source, hosts the
 * pane, and inspects the picker, texts, buttons and progress bar. Tests that vary the stored key
 * host a new pane for each case, because the pane's model reads the setting only when it is made.
 * Others change the surroundings under one open pane and look again with the same inspector.
 * Expected sizes and names come from the catalogue, so a change there has to be matched here.
 */
#include "settings/panes/battery_settings_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_progress_indicator.h"
#include "platform/sim/sim_system.h"
#include "platform/swiftui/hosting_render_test_support.h"
#include "settings/panes/model_labels.h"
#include "settings/panes/model_pane_test_support.h"
#include "settings/settings_services_test_support.h"

namespace quillet {
namespace {

constexpr const char* kNotDownloaded = "This model isn\u2019t downloaded yet";

class BatterySettingsPaneTest : public testing::ModelPaneTest {
protected:
    // Each call makes a new host and so a new pane model. A key has to be stored before this call
    // for the pane to show it.
    std::shared_ptr<NSHostingView> pane() { return host(AnyView(BatterySettingsPane{testing::settingsServices()})); }
    // Reads the setting and not the pane, so it tells what was written even when the picker shows
    // something else.
    static std::optional<std::string> stored() { return BatteryPowerManager::Settings::shared().batteryModel->value(); }
    // The reference points into the static list of choices and stays valid for the whole run. An
    // unknown name throws, which ends the test with that name in the message.
    static const ModelSpec& choice(const std::string& name) {
        for (const auto& m : BatterySettingsPane::batteryModelChoices())
            if (m.displayName == name) return m;
        throw Error("no choice " + name);
    }
    // A model that is listed (the set default model) but no battery choice, not on disk and
    // of unknown size.
    const ModelSpec unsized{
        .identifier = "unsized-model", .quantization = "Q8_0", .quantizationDelimiter = "-", .displayName = "Unsized"};
};

TEST_F(BatterySettingsPaneTest, TheChoicesAreTheThreeCatalogueModelsInOrder) {
    std::vector<std::string> names;
    for (const auto& m : BatterySettingsPane::batteryModelChoices()) names.push_back(m.displayName);
    // Also catches a lost choice: batteryModelChoices skips a key it cannot find, which would only
    // shorten the list.
    EXPECT_EQ(names, (std::vector<std::string>{"Gemma 4 E2B", "Gemma 3 1B", "Qwen 3 1.7B"}));
}

TEST_F(BatterySettingsPaneTest, WithNothingStoredThePickerSaysSameAsUsualAndNoDownloadShows) {
    auto h = pane();
    ViewInspector inspector(*h);
    auto picker = inspector.picker("Use a smaller model");
    EXPECT_EQ(picker.selectedTitle(), "Same as usual");
    const auto rows = picker.menuRows();
    // "Same as usual" plus the three choices. This is an ASSERT because rows[1] is read next.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], "\u2B07\uFE0F Gemma 4 E2B (3.2 GB)");
    EXPECT_FALSE(showsTextStarting(inspector, kNotDownloaded));
    EXPECT_EQ(stored(), std::nullopt) << "showing the pane stores nothing";
}

TEST_F(BatterySettingsPaneTest, ChoosingAMissingModelStoresItsKeyAndOffersItsDownload) {
    struct Case {
        std::string name;
        std::string button;
        bool terms;
    };
    // Only the Gemma 3 model expects the terms; Gemma 4 E2B belongs to another family and must not
    // show them.
    const std::vector<Case> cases{
        {"Gemma 4 E2B", "Download (3.2 GB)", false},
        {"Gemma 3 1B", "Download (0.8 GB)", true},
        {"Qwen 3 1.7B", "Download (1.0 GB)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = pane();
        ViewInspector inspector(*h);
        inspector.picker("Use a smaller model").selectTitle(modelPickerLabel(choice(c.name)));
        runtime.runUntilIdle();
        EXPECT_EQ(stored(), choice(c.name).key());
        EXPECT_TRUE(showsTextStarting(inspector, kNotDownloaded));
        EXPECT_TRUE(inspector.button(c.button).record().enabled);
        EXPECT_EQ(showsTextStarting(inspector, "Gemma AI models are subject to"), c.terms);

        // Going back must undo the choice completely, which also leaves nothing stored for the
        // next case.
        inspector.picker("Use a smaller model").selectTitle("Same as usual");
        runtime.runUntilIdle();
        EXPECT_EQ(stored(), std::nullopt);
        // Asks the store itself, so the key must really be gone and not just read as empty by the
        // observer.
        EXPECT_FALSE(MainAppPreferences::sharedInstance().storedValue<std::string>(
            BatteryPowerManager::Settings::shared().batteryModel->key()));
        EXPECT_FALSE(showsTextStarting(inspector, kNotDownloaded));
    }
}

TEST_F(BatterySettingsPaneTest, AStoredKeyIsShownAsTheChoiceAListedModelOrNothing) {
    repository.setDefaultModel(unsized);
    // Puts this one choice on disk, so its case expects the tick in the label and no download
    // block, while Gemma 3 1B still expects its button.
    place(choice("Qwen 3 1.7B"));
    struct Case {
        std::string key;
        std::string selected;        // the picker's title
        std::string downloadButton;  // empty: no download block
    };
    // The cases cover the outcomes of resolveSelection: a choice that is missing, a choice on
    // disk, a listed model that is no choice, and a key that matches nothing.
    const std::vector<Case> cases{
        {choice("Gemma 3 1B").key(), modelPickerLabel(choice("Gemma 3 1B")), "Download (0.8 GB)"},
        {choice("Qwen 3 1.7B").key(), "\u2705 Qwen 3 1.7B (1.0 GB)", ""},
        // Listed but no choice: no option is selected, and its block follows it.
        {unsized.key(), "", "Download (a few GB)"},
        {"no-such-model", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        BatteryPowerManager::Settings::shared().batteryModel->setValue(c.key);
        auto h = pane();
        ViewInspector inspector(*h);
        EXPECT_EQ(inspector.picker("Use a smaller model").selectedTitle(), c.selected);
        EXPECT_EQ(showsTextStarting(inspector, kNotDownloaded), !c.downloadButton.empty());
        if (!c.downloadButton.empty()) {
            EXPECT_NO_THROW(inspector.button(c.downloadButton));
        }
        // A key the picker cannot show must not be replaced by nullopt just because the pane was
        // opened.
        EXPECT_EQ(stored(), c.key) << "the stored key stays";
    }
}

TEST_F(BatterySettingsPaneTest, ADownloadStartedElsewhereDisablesTheButtonAndShowsItsProgress) {
    BatteryPowerManager::Settings::shared().batteryModel->setValue(choice("Gemma 3 1B").key());
    auto h = pane();
    ViewInspector inspector(*h);
    // Nothing of this kind is drawn at first, so the single one found during the download must be
    // the progress bar.
    EXPECT_TRUE(inspector.findAll("Representable").empty());
    // Started without the pane's button and held at 0.4, so the busy state stays still while it is
    // inspected.
    auto task = startHeldDownload(0.4);
    EXPECT_FALSE(inspector.button("Downloading\u2026").record().enabled);
    const auto bars = inspector.findAll("Representable");
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_DOUBLE_EQ(dynamic_cast<NSProgressIndicator&>(*bars[0]->view).fraction(), 0.4);

    endHeldDownload();
    // Ending the held download leaves the model off disk, so the block stays and its button works
    // again.
    EXPECT_TRUE(inspector.button("Download (0.8 GB)").record().enabled);
    EXPECT_TRUE(inspector.findAll("Representable").empty());
}

TEST_F(BatterySettingsPaneTest, AFailedDownloadShowsTheRepositorysMessageOrTheGeneralOne) {
    const ModelSpec& gemma = choice("Gemma 3 1B");
    BatteryPowerManager::Settings::shared().batteryModel->setValue(gemma.key());
    struct Case {
        std::string message;
        std::string shown;
    };
    // An empty message still means a failure, so the pane must show the general sentence and not
    // leave the error out.
    const std::vector<Case> cases{{"The model download failed: timed out", "The model download failed: timed out"},
                                  {"", "The model download failed."}};
    for (const auto& c : cases) {
        repository.lastDownloadErrorMessage = c.message;
        // The identifier ties the message to the model the pane has selected; both fields are set
        // before the pane is made.
        repository.lastDownloadErrorModelIdentifier = gemma.identifier;
        auto h = pane();
        ViewInspector inspector(*h);
        EXPECT_TRUE(showsTextStarting(inspector, c.shown)) << inspector.dump();
        EXPECT_NO_THROW(inspector.button("Download (0.8 GB)")) << "the download is offered again";
    }
}

TEST_F(BatterySettingsPaneTest, UnpluggingRedrawsTheStatusLineAndAChosenModelIsUsedOnBattery) {
    sim.system().setOnBattery(false);
    // Lets the power manager take in mains power before the first drawing.
    runtime.runUntilIdle();
    auto h = pane();
    ViewInspector inspector(*h);
    EXPECT_NO_THROW(inspector.find(BatterySettingsPane::statusText(false)));
    EXPECT_EQ(inspector.find("powerplug.fill").style, "secondary");

    const ModelSpec& qwen = choice("Qwen 3 1.7B");
    place(qwen);
    // The pane reloaded the model list when it was made, before the file was placed. Becoming
    // active triggers the second reload, which lets the repository see it.
    becomeActive();
    sim.system().setOnBattery(true);
    runtime.runUntilIdle();
    EXPECT_NO_THROW(inspector.find(BatterySettingsPane::statusText(true)));
    EXPECT_EQ(inspector.find("battery.25").color, *NSColor::system("systemOrange"));
    // Being on battery is not enough: with nothing chosen, the battery model must not replace the
    // usual one.
    EXPECT_NE(repository.selectedModel().key(), qwen.key());

    // Chosen while unplugged: the model in use at once.
    inspector.picker("Use a smaller model").selectTitle(modelPickerLabel(qwen));
    runtime.runUntilIdle();
    // The choice alone switches the model here, with no further change of the power source.
    EXPECT_EQ(repository.selectedModel().key(), qwen.key());
}

TEST_F(BatterySettingsPaneTest, Renders) {
    // A missing Gemma 3 model is stored so that the rendering includes the download block and the
    // terms notice, which an empty setting would leave out.
    BatteryPowerManager::Settings::shared().batteryModel->setValue(choice("Gemma 3 1B").key());
    const auto shown = sim::renderHostedInBothAppearances(
        sim.desktop(), AnyView(BatterySettingsPane{testing::settingsServices()}), 640, "settings", "battery");
    EXPECT_TRUE(shown.renders.light && shown.renders.dark);
}

}  // namespace
}  // namespace quillet
