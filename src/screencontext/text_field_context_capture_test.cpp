#include "screencontext/text_field_context_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/concurrency/manual_runtime.h"
#include "preferences/preference_observer.h"
#include "preferences/set_preference_observer.h"
#include "screencontext/screen_context_preference_keys.h"

namespace quillet {
namespace {

using Capture = TextFieldContextCapture;
using Keys = ScreenContextPreferenceKeys;
using List = std::vector<std::string>;

// The settings announce their changes on the main queue.
class TextFieldContextCaptureTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (std::string_view key : {Keys::screenshotContextEnabled, Keys::screenshotExcludedBundleIdentifiers,
                                     Keys::screenshotCaptureMode, Keys::ocrScope}) {
            MainAppPreferences::sharedInstance().removeValue(key);
        }
        Capture::screenshotContextEnabled().reload();
        Capture::screenshotExcludedBundleIdentifiers().reload();
        Capture::screenshotCaptureMode().reload();
        Capture::ocrScope().reload();
    }
    ManualRuntime runtime;
};

TEST_F(TextFieldContextCaptureTest, TheEnumerationsReadOnlyTheirExactRawValues) {
    auto& mode = Capture::screenshotCaptureMode();
    const auto& store = mode.preferences();
    using Mode = Capture::ScreenshotCaptureMode;
    for (const auto& [stored, expected] :
         {std::pair{"screencapturekit", Mode::screenCaptureKit}, std::pair{"both", Mode::both},
          std::pair{"ScreenCaptureKit", Mode::legacy}, std::pair{"Both", Mode::legacy}, std::pair{"", Mode::legacy},
          std::pair{"legacy", Mode::legacy}}) {
        store.setValue(std::string(stored), Keys::screenshotCaptureMode);
        mode.reload();
        EXPECT_EQ(mode.value(), expected) << stored;
    }

    auto& scope = Capture::ocrScope();
    using Scope = Capture::OCRScope;
    for (const auto& [stored, expected] :
         {std::pair{"above-text-field", Scope::aboveTextField}, std::pair{"aboveTextField", Scope::fullWindow},
          std::pair{"Full-Window", Scope::fullWindow}, std::pair{"full-window", Scope::fullWindow}}) {
        store.setValue(std::string(stored), Keys::ocrScope);
        scope.reload();
        EXPECT_EQ(scope.value(), expected) << stored;
    }
}

TEST_F(TextFieldContextCaptureTest, ObservedSettingsStartAtTheirDefaults) {
    EXPECT_TRUE(Capture::screenshotContextEnabled().value());
    EXPECT_EQ(Capture::screenshotCaptureMode().value(), Capture::ScreenshotCaptureMode::legacy);
    EXPECT_EQ(Capture::ocrScope().value(), Capture::OCRScope::fullWindow);
    EXPECT_EQ(Capture::ocrTimeout().value(), 3.0);
    EXPECT_EQ(Capture::maxConcurrentOCRRequests().value(), 4);
    EXPECT_FALSE(Capture::strictTranscriptLineFilter().value());
    EXPECT_FALSE(Capture::joinAdjacentTranscriptLines().value());
    EXPECT_TRUE(Capture::smartTranscriptParagraphs().value());
    EXPECT_FALSE(Capture::pasteboardContextEnabled().value());
    EXPECT_EQ(Capture::pasteboardContextMaxAge().value(), 600.0);
    EXPECT_FALSE(Capture::verboseScreenshotLogging().value());
    EXPECT_EQ(Capture::defaultExcludedBundleIdentifiers().size(), 24u);
    EXPECT_EQ(Capture::screenshotExcludedBundleIdentifiers().value(), Capture::defaultExcludedBundleIdentifiers());
}

TEST_F(TextFieldContextCaptureTest, TheStoredListEditsTheBuiltInExclusions) {
    auto& excluded = Capture::screenshotExcludedBundleIdentifiers();
    const auto& store = MainAppPreferences::sharedInstance();
    struct Case {
        List stored;
        const char* identifier;
        bool mayCapture;
    };
    const Case cases[] = {
        {{}, "org.keepassxc.keepassxc", false},
        {{"-org.keepassxc.keepassxc"}, "org.keepassxc.keepassxc", true},
        {{"-org.keepassxc.keepassxc"}, "com.bitwarden.desktop", false},
        {{"com.example.vault"}, "com.example.vault", false},
        {{"com.example.vault", "-com.example.vault"}, "com.example.vault", true},
        // Identifiers are exact: another case is another application.
        {{"-ORG.KEEPASSXC.KEEPASSXC"}, "org.keepassxc.keepassxc", false},
        {{}, "com.apple.Terminal", true},
    };
    for (const Case& c : cases) {
        store.setStringArray(c.stored, Keys::screenshotExcludedBundleIdentifiers);
        excluded.reload();
        EXPECT_EQ(Capture::mayCaptureScreenshot(c.identifier), c.mayCapture) << c.identifier;
    }
    EXPECT_EQ(excluded.value().size(), 24u);
}

TEST_F(TextFieldContextCaptureTest, TheMasterSwitchOffRefusesEveryApplication) {
    auto& enabled = Capture::screenshotContextEnabled();
    EXPECT_TRUE(Capture::mayCaptureScreenshot("com.apple.Terminal"));
    enabled.setValue(false);
    EXPECT_FALSE(Capture::mayCaptureScreenshot("com.apple.Terminal"));
    enabled.setValue(true);
    EXPECT_TRUE(Capture::mayCaptureScreenshot("com.apple.Terminal"));
}

TEST_F(TextFieldContextCaptureTest, ReadOnceSettingsKeepTheirFirstRead) {
    const auto& store = MainAppPreferences::sharedInstance();
    const bool dump = Capture::screenshotDebugDump();
    const bool correction = Capture::ocrUsesLanguageCorrection();
    const bool mask = Capture::maskTextFieldInScreenshot();
    const bool greyscale = Capture::greyscaleOCRImage();
    const std::int64_t dimension = Capture::ocrMaxImageDimension();
    store.setValue(!dump, Keys::screenshotDebugDump);
    store.setValue(!correction, Keys::ocrUsesLanguageCorrection);
    store.setValue(!mask, Keys::maskTextFieldInScreenshot);
    store.setValue(!greyscale, Keys::greyscaleOCRImage);
    store.setValue(dimension + 1, Keys::ocrMaxImageDimension);
    EXPECT_EQ(Capture::screenshotDebugDump(), dump);
    EXPECT_EQ(Capture::ocrUsesLanguageCorrection(), correction);
    EXPECT_EQ(Capture::maskTextFieldInScreenshot(), mask);
    EXPECT_EQ(Capture::greyscaleOCRImage(), greyscale);
    EXPECT_EQ(Capture::ocrMaxImageDimension(), dimension);
    for (std::string_view key :
         {Keys::screenshotDebugDump, Keys::ocrUsesLanguageCorrection, Keys::maskTextFieldInScreenshot,
          Keys::greyscaleOCRImage, Keys::ocrMaxImageDimension}) {
        store.removeValue(key);
    }
}

}  // namespace
}  // namespace quillet
