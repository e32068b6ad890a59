/*
 * Exercises the static functions of LlamaRuntime without running a model, except in the last test.
 * The environment tests put a simulated system in place of the real one, run the configuration and
 * compare the recorded writes as an ordered list, so the order and repeated names count. The log
 * tests call the bridge directly to see which library lines are kept, at which level and with
 * which text; the callback test follows a line through to the capture. The backend test loads two
 * models and checks that they share one start.
 */
#include "runtime/llama_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/sim/sim_system.h"
#include "preferences/preferences_holder.h"
#include "runtime/model.h"
#include "runtime/runtime_preference_keys.h"
#include "runtime/runtime_test_support.h"

namespace quillet {
namespace {

using Writes = std::vector<std::pair<std::string, std::string>>;

class LlamaRuntimeEnvironmentTest : public testing::CaptureTest {
protected:
    // The simulated system is installed only around the configuration call, and the previous
    // backend goes back before the writes are read. The local shared pointer keeps the simulated
    // system alive after it has been taken out.
    Writes configure(const LlamaRuntime::EnvironmentSettings& settings) {
        auto system = std::make_shared<sim::SimSystem>();
        auto previous = SystemBackend::install(system);
        LlamaRuntime::configureEnvironment(settings);
        SystemBackend::install(previous);
        return system->environmentWrites();
    }
};

// A name passes when it begins with LLAMA_ or GGML_, in capitals, and has no DYLD in it. The bare
// prefix "LLAMA_" is enough, "GGML" fails for want of the underscore, and "XGGML_A" fails because
// the prefix must stand at the very start.
TEST_F(LlamaRuntimeEnvironmentTest, UserNamesNeedAPrefixAndNoDyld) {
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {
        {"LLAMA_ARG_X", true},
        {"GGML_SCHED_X", true},
        {"ggml_lower", false},
        {"GGML_DYLD_X", false},
        {"LLAMA_DYLD_INSERT", false},
        {"DYLD_INSERT_LIBRARIES", false},
        {"PATH", false},
        {"GGML", false},
        {"LLAMA_", true},
        {"XGGML_A", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LlamaRuntime::acceptsEnvironmentName(c.name), c.accepted);
        // With false and no keep-alive value the residency settings write nothing, so the list
        // holds the user's entry or is empty.
        const Writes writes = configure({false, std::nullopt, {{c.name, "v"}}});
        EXPECT_EQ(writes, c.accepted ? Writes({{c.name, "v"}}) : Writes());
        // A refused name is named in the capture only.
        const std::string line = std::string("refused: ") + c.name;
        const auto lines = captured(line);
        // Only lines that end with the name are counted. "refused: GGML" is also the start of
        // "refused: GGML_DYLD_X" from an earlier row, and that line must not count for the shorter
        // name.
        const auto named = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.size() >= line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0;
        });
        EXPECT_EQ(named, c.accepted ? 0 : 1);
    }
}

// The keep-alive value is optional, not zero by default: none writes nothing, while 0 and -30 are
// both written as they are. In the last case the user's "0" comes after the setting's "1" for the
// same name, so it is the value that stays; PATH is refused and leaves no write.
TEST_F(LlamaRuntimeEnvironmentTest, ResidencySettingsComeFirstAndUserEntriesReplaceThem) {
    EXPECT_EQ(configure({}), Writes());
    EXPECT_EQ(configure({true, 0, {}}),
              (Writes{{"GGML_METAL_NO_RESIDENCY", "1"}, {"GGML_METAL_RESIDENCY_KEEP_ALIVE_S", "0"}}));
    EXPECT_EQ(configure({false, -30, {}}), (Writes{{"GGML_METAL_RESIDENCY_KEEP_ALIVE_S", "-30"}}));
    EXPECT_EQ(configure({true, std::nullopt, {{"GGML_METAL_NO_RESIDENCY", "0"}, {"PATH", "/tmp"}}}),
              (Writes{{"GGML_METAL_NO_RESIDENCY", "1"}, {"GGML_METAL_NO_RESIDENCY", "0"}}));
}

using LlamaRuntimeLogTest = testing::RuntimeTest;
using LlamaRuntimeBackendTest = testing::RuntimeTest;

TEST_F(LlamaRuntimeEnvironmentTest, TheStoredSettingsAreRead) {
    auto& preferences = MainAppPreferences::sharedInstance();
    preferences.setBool(true, RuntimePreferenceKeys::metalResidencyDisabled);
    preferences.setInt(12, RuntimePreferenceKeys::metalResidencyKeepAliveSeconds);
    // LD_PRELOAD has neither of the accepted prefixes, so stored entries go through the same name
    // check as those passed in directly.
    preferences.setValue(std::map<std::string, std::string>{{"LLAMA_ARG_THREADS", "3"}, {"LD_PRELOAD", "x.so"}},
                         RuntimePreferenceKeys::llamaEnvironment);
    auto system = std::make_shared<sim::SimSystem>();
    auto previous = SystemBackend::install(system);
    LlamaRuntime::configureEnvironment();
    SystemBackend::install(previous);
    EXPECT_EQ(system->environmentWrites(), (Writes{{"GGML_METAL_NO_RESIDENCY", "1"},
                                                   {"GGML_METAL_RESIDENCY_KEEP_ALIVE_S", "12"},
                                                   {"LLAMA_ARG_THREADS", "3"}}));
    // The preferences are a shared instance that outlives this test, so values left here would
    // reach later tests.
    for (auto key : {RuntimePreferenceKeys::metalResidencyDisabled,
                     RuntimePreferenceKeys::metalResidencyKeepAliveSeconds, RuntimePreferenceKeys::llamaEnvironment}) {
        preferences.removeValue(key);
    }
}

TEST_F(LlamaRuntimeLogTest, BridgeDropsEmptyLinesAndFiltersOnlyWithoutACapture) {
    struct Case {
        const char* text;
        bool keptFiltered;  // filter on, no capture
    } cases[] = {
        {"print_info: file type   = F16", true},
        {"print_info: file format = GGUF V3", true},
        {"print_info: n_ctx_train      = 4096", false},
        {"load_tensors: layer   1 assigned to device Metal", false},
        {"load_tensors: offloaded 3/3 layers to GPU", true},
        {"create_tensor: loading tensor blk.0.attn_q.weight", false},
        {"llama_model_loader: - kv   0: general.architecture str = llama", false},
        {"llama_model_loader: - type  f32:   5 tensors", false},
        {"ggml_metal_device_init: picking default device", false},
        {"ggml_metal_device_init: GPU name:   Apple M2", true},
        {"load: control token: 128000 '<|begin_of_text|>' is not marked as EOG", false},
        {"llama_context: n_ctx = 512", true},
    };
    // Each text goes through the bridge three times: filter without capture, filter with capture,
    // and no filter. Only the first may drop it. For "n_ctx_train" the first gives nothing and the
    // other two give the same info line with the "[llama] " prefix.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string expected = std::string("[llama] ") + c.text;
        const auto filtered = LlamaRuntime::bridge(2, c.text, true, false);
        EXPECT_EQ(filtered.has_value(), c.keptFiltered);
        const auto capturing = LlamaRuntime::bridge(2, c.text, true, true);
        const auto unfiltered = LlamaRuntime::bridge(2, c.text, false, false);
        // Stops the test when either result is empty, because both are dereferenced below.
        ASSERT_TRUE(capturing && unfiltered);
        EXPECT_EQ(*capturing, (LlamaRuntime::BridgedLine{LogLevel::info, expected}));
        EXPECT_EQ(*unfiltered, *capturing);
    }
    // A lone dot between spaces counts as empty, just like blank text. Neither the running capture
    // nor the switched-off filter saves such a line.
    for (const char* nothing : {"", " . ", "\n", "  \t\n"}) {
        EXPECT_FALSE(LlamaRuntime::bridge(2, nothing, false, true)) << '"' << nothing << '"';
    }
    EXPECT_FALSE(LlamaRuntime::bridge(2, nullptr, false, true));
    // Trimmed on both ends; bytes that are not UTF-8 are repaired, not dropped.
    EXPECT_EQ(LlamaRuntime::bridge(4, "  llama_context: failed \xC3\n", true, false)->message,
              "[llama] llama_context: failed \xEF\xBF\xBD");
}

// Only 1, 3 and 4 have a level of their own; the other numbers tried, including the negative one
// and 17, fall back to info.
TEST_F(LlamaRuntimeLogTest, LevelMap) {
    const std::pair<int, LogLevel> cases[] = {{0, LogLevel::info},    {1, LogLevel::debug}, {2, LogLevel::info},
                                              {3, LogLevel::warning}, {4, LogLevel::error}, {5, LogLevel::info},
                                              {-1, LogLevel::info},   {17, LogLevel::info}};
    for (const auto& [library, ours] : cases) {
        EXPECT_EQ(LlamaRuntime::logLevel(library), ours) << library;
        EXPECT_EQ(LlamaRuntime::bridge(library, "x", true, false)->level, ours) << library;
    }
}

class LlamaRuntimeCaptureTest : public testing::CaptureTest {};

TEST_F(LlamaRuntimeCaptureTest, TheCallbackLogsThroughTheLogger) {
    // The filter would drop this text if no capture were running. Here it must arrive once,
    // without its line break, and the null text in the next call must add nothing and do no harm.
    LlamaRuntime::logCallback(5, "print_info: n_ctx_train = 4096\n", nullptr);
    LlamaRuntime::logCallback(2, nullptr, nullptr);
    EXPECT_EQ(captured("[llama] print_info: n_ctx_train = 4096").size(), 1u);
}

TEST_F(LlamaRuntimeBackendTest, StartsOnceAcrossLoads) {
    testing::ScopedModelsFolder folder;
    auto first = Model::load(testing::specNamed("tiny-llama3"));
    auto second = Model::load(testing::specNamed("tiny-llama3"));
    ASSERT_TRUE(first && second);
    // Both loads call ensureBackend themselves. The count is compared with 1 and not with a
    // difference, so it must hold even when earlier tests in the same process have loaded models.
    EXPECT_EQ(LlamaRuntime::backendStartCount(), 1);
    LlamaRuntime::ensureBackend();
    EXPECT_EQ(LlamaRuntime::backendStartCount(), 1);
}

}  // namespace
}  // namespace quillet
