/*
 * Checks how a model entry becomes file names, a download address, a resource warning and a place
 * in the list on offer. Most tests take entries from the built-in catalogue by position, so the
 * order of the three lists matters here as much as their content. The fixture points the models
 * folder at a temporary one, and the tests then change the simulated locale, disk and memory or
 * the stored settings and ask the same entry again. Those settings and overrides are shared by the
 * whole process, so the fixture clears them after each test. The tests without the fixture need
 * neither files nor stored settings.
 */
#include "models/model_description.h"

#include <gtest/gtest.h>

#include <fstream>

#include "models/model_hosts.h"
#include "models/model_preference_keys.h"
#include "models/model_recommendation.h"
#include "models/model_repository.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/outside_preference_policy.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// 1073741824 bytes. The unsigned 64-bit type matters: 16 * kGiB is 17179869184, which does not fit
// in 32 bits.
constexpr std::uint64_t kGiB = 1ull << 30;

// An output stream does not create missing folders, so the parents are made first. The stream is a
// temporary that closes at the end of its statement, so the file is complete when the function
// returns.
void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "gguf";
}

// The catalogue in its published order.
std::vector<ModelSpec> allEntries() {
    // Starts from a copy of the base list and appends the other two. The catalogue test matches
    // entries to its rows by index, so a different order here would shift every row after the
    // change.
    std::vector<ModelSpec> all = ModelSpec::baseModels();
    for (const auto* list : {&ModelSpec::additionalModels(), &ModelSpec::miniatureModels()}) {
        all.insert(all.end(), list->begin(), list->end());
    }
    return all;
}

// A models folder of its own, the simulated machine, and the settings put back.
class ModelSpecTest : public sim::SimTest {
protected:
    // The override is looked up before the user's setting and the standard folder, so the files
    // these tests make and look for stay inside the temporary folder.
    void SetUp() override { ModelRepository::setModelsDirectoryPath(folder.path()); }
    void TearDown() override {
        // An empty optional lifts the override. It lives in a static of the repository, so without
        // this a later test would still be working on this test's folder.
        ModelRepository::setModelsDirectoryPath(std::nullopt);
        ModelHosts::setMakerModelHostForTesting(std::nullopt);
        // The keys are removed rather than set to a default, so the next test finds no stored
        // value at all. A test that starts writing another key has to add it here.
        for (auto key : {ModelPreferenceKeys::showAdditionalModels, ModelPreferenceKeys::showMiniatureModels,
                         ModelPreferenceKeys::selectedModel, ModelPreferenceKeys::modelHostingBaseURL}) {
            store().removeValue(key);
        }
    }
    static const MainAppPreferences& store() { return MainAppPreferences::sharedInstance(); }

    // As a member it is built before SetUp runs and destroyed after TearDown, so the override
    // never names a folder that is already gone.
    testing::TempDir folder;
};

// The key joins identifier, delimiter and quantization and adds ":" and the adapter. The file name
// swaps in the local identifier when there is one and leaves the adapter out, since an adapter is
// a file of its own beside the model.
TEST(ModelSpecNames, KeysAndFileNames) {
    struct Case {
        ModelSpec modelInfo;
        const char* key;
        const char* fileName;
        // Built from the identifier even when a local identifier is set; this is the name the file
        // has on the server.
        const char* identifierFileName;
    };
    // The first case is the only one in which all three names differ in their stem: key and server
    // name start with "Qwen3-1.7B-Base", the stored name with "Qwen3-1.7B". The third has no
    // quantization, so no delimiter may appear either, and the fourth combines quantization and
    // adapter as "m-Q8_0:a".
    const Case cases[] = {
        {{.identifier = "Qwen3-1.7B-Base",
          .localIdentifier = "Qwen3-1.7B",
          .quantization = "i1-Q4_K_M",
          .quantizationDelimiter = ".",
          .size = 1},
         "Qwen3-1.7B-Base.i1-Q4_K_M",
         "Qwen3-1.7B.i1-Q4_K_M.gguf",
         "Qwen3-1.7B-Base.i1-Q4_K_M.gguf"},
        {{.identifier = "gemma-4-E4B", .quantization = "UD-Q5_K_XL", .quantizationDelimiter = "-", .size = 1},
         "gemma-4-E4B-UD-Q5_K_XL",
         "gemma-4-E4B-UD-Q5_K_XL.gguf",
         "gemma-4-E4B-UD-Q5_K_XL.gguf"},
        {{.identifier = "my-model", .adapter = "style"}, "my-model:style", "my-model.gguf", "my-model.gguf"},
        {{.identifier = "m", .quantization = "Q8_0", .quantizationDelimiter = "-", .adapter = "a"},
         "m-Q8_0:a",
         "m-Q8_0.gguf",
         "m-Q8_0.gguf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.modelInfo.key(), c.key);
        EXPECT_EQ(c.modelInfo.fileName(), c.fileName);
        EXPECT_EQ(c.modelInfo.identifierFileName(), c.identifierFileName);
    }
}

// Walks one entry through the states its files can be in: none, the server's name only, both
// names, the local name only, and then with an adapter missing and present. The steps build on
// each other, so their order cannot be changed.
TEST_F(ModelSpecTest, DownloadedUnderEitherNameAndWithItsAdapter) {
    // A copy, because the adapter is set on it further down. Entry 3 is used because its local and
    // server names differ; with equal names the two lookups could not be told apart.
    ModelSpec modelInfo = ModelSpec::baseModels()[3];
    EXPECT_FALSE(modelInfo.isDownloaded());
    // With neither file present the path is the one under the local name.
    EXPECT_EQ(modelInfo.filePath(), folder.path() / "Qwen3-1.7B.i1-Q4_K_M.gguf");
    touch(folder.path() / modelInfo.identifierFileName());  // as the server names it
    EXPECT_TRUE(modelInfo.isDownloaded());
    EXPECT_EQ(modelInfo.filePath(), folder.path() / "Qwen3-1.7B-Base.i1-Q4_K_M.gguf");
    touch(folder.path() / modelInfo.fileName());  // the local name wins once it is there
    EXPECT_EQ(modelInfo.filePath(), folder.path() / "Qwen3-1.7B.i1-Q4_K_M.gguf");
    // Leaves just the file under the local name, which must be enough by itself. The overload
    // asked next takes the folder from the caller instead of from the repository.
    std::filesystem::remove(folder.path() / modelInfo.identifierFileName());
    EXPECT_TRUE(modelInfo.isDownloaded(folder.path()));

    // From here on the model file alone is not enough: it is still there, yet the entry counts as
    // missing until its adapter file exists too.
    modelInfo.adapter = "style";
    EXPECT_FALSE(modelInfo.isDownloaded());
    // The adapter's folder carries the plain identifier, "Qwen3-1.7B-Base", without the
    // quantization, so the adapter is not tied to one quantization of the model.
    touch(ModelRepository::adapterDirectoryPath(modelInfo.identifier) / "style.gguf");
    EXPECT_TRUE(modelInfo.isDownloaded());
    EXPECT_EQ(modelInfo.key(), "Qwen3-1.7B-Base.i1-Q4_K_M:style");

    // An adapter name that climbs out of the adapter folder finds nothing.
    touch(ModelRepository::adapterDirectoryPath(modelInfo.identifier) / "..gguf");
    // This makes "../x/y" a real trap: joined to the entry's own adapter folder with ".gguf"
    // added, it leads to exactly this file. A plain test for existence would find it.
    touch(ModelRepository::adapterDirectoryPath("x") / "y.gguf");
    for (const char* name : {"..", "../x/y", ""}) {
        // The model file is still in place, so a false answer can only come from the adapter. The
        // empty name matters for the same reason: it is a set adapter that is not found, not the
        // absence of one.
        modelInfo.adapter = name;
        EXPECT_FALSE(modelInfo.isDownloaded()) << name;
    }
}

// Every entry's key, stored name, remote name and address; the maker's host is not
// configured in this build, so its entries have no address.
TEST_F(ModelSpecTest, TheCatalogueAsTabled) {
    struct Row {
        const char* key;
        const char* fileName;
        // Only null or not null counts here. The address to compare with is the string paired with
        // the row, because it is put together at run time.
        const char* url;  // null: none
    };
    const std::string hf = "https://huggingface.co/";
    // Builds the address from the repository and the server's file name. For entry 4 the latter is
    // "Qwen3-1.7B-Base.i1-Q4_K_M.gguf", although the file is stored without "-Base".
    const auto at = [&](const char* repository, const char* remote) {
        return hf + repository + "/resolve/main/" + remote + "?download=true";
    };
    // One row per catalogue entry, in the order of allEntries(): nine base models, twelve
    // additional ones and two miniature ones. A new entry needs its row at the same position.
    const std::vector<std::pair<Row, std::string>> rows = {
        {{"gemma-4-E4B-UD-Q5_K_XL", "gemma-4-E4B-UD-Q5_K_XL.gguf", nullptr}, ""},
        {{"gemma-4-E2B-i1-Q4_K_M", "gemma-4-E2B-i1-Q4_K_M.gguf", nullptr}, ""},
        {{"gemma-3-4b-pt.i1-Q4_K_M", "gemma-3-4b.i1-Q4_K_M.gguf", ""},
         at("tallowmere/gemma-3-4b-pt-i1-GGUF", "gemma-3-4b-pt.i1-Q4_K_M.gguf")},
        {{"Qwen3-1.7B-Base.i1-Q4_K_M", "Qwen3-1.7B.i1-Q4_K_M.gguf", ""},
         at("tallowmere/Qwen3-1.7B-Base-i1-GGUF", "Qwen3-1.7B-Base.i1-Q4_K_M.gguf")},
        {{"gemma-3-1b-pt.i1-Q5_K_M", "gemma-3-1b.i1-Q5_K_M.gguf", ""},
         at("tallowmere/gemma-3-1b-pt-i1-GGUF", "gemma-3-1b-pt.i1-Q5_K_M.gguf")},
        {{"gemma-4-26B-A4B-UD-Q4_K_XL", "gemma-4-26B-A4B-UD-Q4_K_XL.gguf", nullptr}, ""},
        {{"Qwen3-4B-Base.i1-Q4_K_M", "Qwen3-4B.i1-Q4_K_M.gguf", ""},
         at("tallowmere/Qwen3-4B-Base-i1-GGUF", "Qwen3-4B-Base.i1-Q4_K_M.gguf")},
        {{"Qwen3-8B-Base.i1-Q4_K_M", "Qwen3-8B.i1-Q4_K_M.gguf", ""},
         at("tallowmere/Qwen3-8B-Base-i1-GGUF", "Qwen3-8B-Base.i1-Q4_K_M.gguf")},
        {{"Qwen3-30B-A3B-Base.i1-Q3_K_M", "Qwen3-30B-A3B.i1-Q3_K_M.gguf", ""},
         at("tallowmere/Qwen3-30B-A3B-Base-i1-GGUF", "Qwen3-30B-A3B-Base.i1-Q3_K_M.gguf")},
        {{"Qwen3-1.7B-UD-Q5_K_XL", "Qwen3-1.7B-UD-Q5_K_XL.gguf", ""},
         at("unsloth/Qwen3-1.7B-GGUF", "Qwen3-1.7B-UD-Q5_K_XL.gguf")},
        {{"Qwen3-4B-UD-Q4_K_XL", "Qwen3-4B-UD-Q4_K_XL.gguf", ""},
         at("unsloth/Qwen3-4B-GGUF", "Qwen3-4B-UD-Q4_K_XL.gguf")},
        {{"Phi-4-mini-instruct-Q4_K_M", "Phi-4-mini-instruct-Q4_K_M.gguf", ""},
         at("unsloth/Phi-4-mini-instruct-GGUF", "Phi-4-mini-instruct-Q4_K_M.gguf")},
        {{"Qwen3-0.6B-UD-Q6_K_XL", "Qwen3-0.6B-UD-Q6_K_XL.gguf", ""},
         at("unsloth/Qwen3-0.6B-GGUF", "Qwen3-0.6B-UD-Q6_K_XL.gguf")},
        {{"Qwen3-8B-UD-Q4_K_XL", "Qwen3-8B-UD-Q4_K_XL.gguf", ""},
         at("unsloth/Qwen3-8B-GGUF", "Qwen3-8B-UD-Q4_K_XL.gguf")},
        {{"Qwen3-30B-A3B-UD-Q3_K_XL", "Qwen3-30B-A3B-UD-Q3_K_XL.gguf", ""},
         at("unsloth/Qwen3-30B-A3B-GGUF", "Qwen3-30B-A3B-UD-Q3_K_XL.gguf")},
        {{"Ministral-3-3B-Base-2512.Q4_K_M", "Ministral-3-3B-2512.Q4_K_M.gguf", ""},
         at("tallowmere/Ministral-3-3B-Base-2512-GGUF", "Ministral-3-3B-Base-2512.Q4_K_M.gguf")},
        {{"SmolLM3-3B-Base.i1-Q4_K_M", "SmolLM3-3B.i1-Q4_K_M.gguf", ""},
         at("tallowmere/SmolLM3-3B-Base-i1-GGUF", "SmolLM3-3B-Base.i1-Q4_K_M.gguf")},
        {{"gemma-3-1b-it-UD-Q4_K_XL", "gemma-3-1b-it-UD-Q4_K_XL.gguf", ""},
         at("unsloth/gemma-3-1b-it-GGUF", "gemma-3-1b-it-UD-Q4_K_XL.gguf")},
        {{"gemma-3-4b-it-UD-Q4_K_XL", "gemma-3-4b-it-UD-Q4_K_XL.gguf", ""},
         at("unsloth/gemma-3-4b-it-GGUF", "gemma-3-4b-it-UD-Q4_K_XL.gguf")},
        {{"Llama-3.2-1B-Instruct-UD-Q5_K_XL", "Llama-3.2-1B-Instruct-UD-Q5_K_XL.gguf", ""},
         at("unsloth/Llama-3.2-1B-Instruct-GGUF", "Llama-3.2-1B-Instruct-UD-Q5_K_XL.gguf")},
        {{"Llama-3.2-3B-Instruct-UD-Q4_K_XL", "Llama-3.2-3B-Instruct-UD-Q4_K_XL.gguf", ""},
         at("unsloth/Llama-3.2-3B-Instruct-GGUF", "Llama-3.2-3B-Instruct-UD-Q4_K_XL.gguf")},
        {{"Qwen3-0.6B-Base.i1-Q5_K_M", "Qwen3-0.6B.i1-Q5_K_M.gguf", ""},
         at("tallowmere/Qwen3-0.6B-Base-i1-GGUF", "Qwen3-0.6B-Base.i1-Q5_K_M.gguf")},
        {{"gemma-3-270m-Q8_0", "gemma-3-270m-Q8_0.gguf", ""},
         at("ggml-org/gemma-3-270m-GGUF", "gemma-3-270m-Q8_0.gguf")},
    };
    const auto all = allEntries();
    // The loop below indexes both lists with the same number, so a difference in length has to end
    // the test here. The next two checks fix where one list ends and the next begins, which the
    // joined list no longer shows.
    ASSERT_EQ(all.size(), rows.size());
    ASSERT_EQ(ModelSpec::baseModels().size(), 9u);
    ASSERT_EQ(ModelSpec::additionalModels().size(), 12u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [row, url] = rows[i];
        const ModelSpec& modelInfo = all[i];
        EXPECT_EQ(modelInfo.key(), row.key) << "entry " << i + 1;
        EXPECT_EQ(modelInfo.fileName(), row.fileName) << row.key;
        // Nothing has been downloaded into the temporary folder, so each entry answers with its
        // local name.
        EXPECT_EQ(modelInfo.filePath(), folder.path() / row.fileName) << row.key;
        // The string is wrapped in an optional so that a missing address and an empty one stay
        // different results.
        EXPECT_EQ(modelInfo.downloadURL(), row.url ? std::optional<std::string>(url) : std::nullopt) << row.key;
        EXPECT_FALSE(modelInfo.description);
        EXPECT_FALSE(modelInfo.adapter);
        EXPECT_TRUE(modelInfo.availableAdapters.empty());
        // Ties the missing address to its cause: the entries without one are exactly those on the
        // maker's own host, which has no name until a test sets it.
        EXPECT_EQ(modelInfo.host.kind == ModelSpec::Host::Kind::quillet, row.url == nullptr) << row.key;
    }
    // Entry 4 is fetched under its published name and stored under its local one.
    EXPECT_EQ(all[3].identifierFileName(), "Qwen3-1.7B-Base.i1-Q4_K_M.gguf");
    // These are bytes. The first figure is also the one behind the memory limits in
    // DiskAndMemoryWarnings, so a change here moves the limits there.
    EXPECT_EQ(all[0].runtimeMemorySize, 2700000000);
    EXPECT_EQ(all[1].runtimeMemorySize, 1161822208);
    EXPECT_FALSE(all[2].runtimeMemorySize);
}

// The address is worked out on each call from the current host and locale, so one entry is held by
// reference and asked again after each change.
TEST_F(ModelSpecTest, TheMakersHostTakesTheLocalesRegionAndLanguage) {
    const ModelSpec& modelInfo = ModelSpec::baseModels()[0];
    // Entry 0 is on the maker's host and has a reason as long as no host is set; entry 2 is on the
    // public hosting service and has none.
    EXPECT_EQ(modelInfo.downloadUnavailableReason(), "This build has no model host for Quillet's own models.");
    EXPECT_EQ(ModelSpec::baseModels()[2].downloadUnavailableReason(), std::nullopt);
    ModelHosts::setMakerModelHostForTesting("models.example.com");
    EXPECT_EQ(modelInfo.downloadUnavailableReason(), std::nullopt);
    const std::string path = "https://models.example.com/quillet/gemma-4-E4B/gemma-4-E4B-UD-Q5_K_XL.gguf";
    // The region comes before the language, and a part the locale lacks is left out together with
    // its separator: "de_CH" gives both, "fr" the language alone.
    const std::pair<const char*, std::string> cases[] = {
        {"de_CH", path + "?region=CH&language=de"},
        {"fr", path + "?language=fr"},
        {"", path},  // neither: no query at all
    };
    for (const auto& [locale, url] : cases) {
        sim.system().setLocale(locale);
        EXPECT_EQ(modelInfo.downloadURL(), url) << locale;
    }
    // A maker's host in the clear counts as unset; loopback http serves tests.
    ModelHosts::setMakerModelHostForTesting("http://models.example.com");
    EXPECT_EQ(modelInfo.downloadURL(), std::nullopt);
    // The locale is still the empty one from the last pass of the loop, which is why the address
    // expected here has no query.
    ModelHosts::setMakerModelHostForTesting("http://127.0.0.1:8080");
    EXPECT_EQ(modelInfo.downloadURL(), "http://127.0.0.1:8080/quillet/gemma-4-E4B/gemma-4-E4B-UD-Q5_K_XL.gguf");
    // A local entry has no address whatever host is set, and its reason says there is nothing to
    // fetch rather than that a host is missing.
    const ModelSpec local{.identifier = "mine", .host = ModelSpec::Host::local()};
    EXPECT_EQ(local.downloadURL(), std::nullopt);
    EXPECT_EQ(local.downloadUnavailableReason(),
              "This model is a file on this computer; there is nothing to download.");
}

TEST_F(ModelSpecTest, TheHostingServiceAddressIsASettingThatMustBeHttps) {
    // Any entry on the hosting service would do. One on the maker's host would not, because this
    // setting does not supply its address.
    const ModelSpec& modelInfo = ModelSpec::additionalModels()[0];
    const std::string tail = "unsloth/Qwen3-1.7B-GGUF/resolve/main/Qwen3-1.7B-UD-Q5_K_XL.gguf?download=true";
    // A base with or without a final slash must give exactly one slash before the repository, and
    // a path such as "/hf" is kept. A base that is refused or empty falls back to the public
    // service instead of leaving the entry without an address.
    const std::pair<const char*, std::string> cases[] = {
        {"https://mirror.example.org/hf", "https://mirror.example.org/hf/" + tail},
        {"https://mirror.example.org/", "https://mirror.example.org/" + tail},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000/" + tail},
        {"http://mirror.example.org/", "https://huggingface.co/" + tail},  // in the clear: ignored
        {"ftp://mirror.example.org/", "https://huggingface.co/" + tail},
        {"", "https://huggingface.co/" + tail},
    };
    for (const auto& [base, url] : cases) {
        store().setString(std::string(base), ModelPreferenceKeys::modelHostingBaseURL);
        EXPECT_EQ(modelInfo.downloadURL(), url) << base;
    }
}

TEST(ModelSpecNotice, TheGemmaTermsLinkIsARunOfItsOwn) {
    const NSAttributedString::Attributes base{
        {NSAttributedString::NSFontAttributeName, NSFont("Mono", "Mono", 13)},
        {NSAttributedString::NSForegroundColorAttributeName, NSColor::srgbRed(0, 0, 0, 0.5)}};
    const NSAttributedString notice = ModelSpec::gemmaTermsNoticeText(base);
    EXPECT_EQ(notice.string(), "Gemma AI models are subject to Google's Gemma Terms of Use.");
    // The runs are the text before the link, the link, and the full stop after it. The count is
    // asserted because the second and third runs are indexed below.
    ASSERT_EQ(notice.runs().size(), 3u);
    // "Gemma AI models are subject to Google's " is 40 characters long and "Gemma Terms of Use"
    // 18, so the link ends at 58, just before the full stop.
    EXPECT_EQ(notice.runs()[1].range, (NSRange{40, 18}));
    // The expected link starts as a copy of the base, so the caller's font must survive; only the
    // link, its colour and its underline colour are added or replaced.
    auto linked = base;
    linked[NSAttributedString::NSLinkAttributeName] = ModelSpec::gemmaTermsURL();
    // Recognisable as a link: the link colour of light markup, its underline invisible.
    linked[NSAttributedString::NSForegroundColorAttributeName] = *NSColor::system("link");
    linked[NSAttributedString::NSUnderlineColorAttributeName] = NSColor::clearColor();
    EXPECT_EQ(notice.runs()[1].attributes, linked);
    EXPECT_EQ(notice.runs()[2].attributes, base);
    EXPECT_TRUE(ModelSpec::gemmaTermsURL().starts_with("https://"));
    EXPECT_EQ(ModelSpec::unknownSizeText(), "a few GB");
}

// One key decides where model files are kept and the other where they are fetched from, so neither
// may be changed from outside the program. The switch that merely lengthens the list is the
// counterexample.
TEST(ModelSettingsTest, PathAndEndpointKeysAreRefusedFromOutside) {
    EXPECT_TRUE(OutsidePreferencePolicy::isRefused(ModelPreferenceKeys::modelsDirectoryOverride));
    EXPECT_TRUE(OutsidePreferencePolicy::isRefused(ModelPreferenceKeys::modelHostingBaseURL));
    // Asked separately, so both keys must be refused by this check in its own right and not just
    // by isRefused.
    EXPECT_TRUE(OutsidePreferencePolicy::isRefusedByItsWords(ModelPreferenceKeys::modelsDirectoryOverride));
    EXPECT_TRUE(OutsidePreferencePolicy::isRefusedByItsWords(ModelPreferenceKeys::modelHostingBaseURL));
    EXPECT_FALSE(OutsidePreferencePolicy::isRefused(ModelPreferenceKeys::showAdditionalModels));
}

TEST_F(ModelSpecTest, DiskAndMemoryWarnings) {
    const ModelSpec& e4b = ModelSpec::baseModels()[0];  // 6700259616 bytes, 2700000000 when loaded
    // The least free space that raises no warning: 6700259616 + 2147483648 = 8847743264 bytes. One
    // byte less, as in the second case, brings up the disk text.
    const std::uint64_t enough = static_cast<std::uint64_t>(*e4b.size) + 2 * kGiB;
    const std::string disk = "It is possible that your system does not have enough free disk space for this model.";
    const std::string memory = "It is possible that your system does not have enough system memory for this model.";
    struct Case {
        // Empty stands for a system that reports no free space, which is not the same as zero
        // bytes free.
        std::optional<std::uint64_t> freeSpace;
        std::uint64_t physicalMemory;
        // The second member holds the memory text and the third the disk text; {} is the result
        // when there is nothing to warn about.
        ModelResourceCheck expected;
    };
    // At 8 GiB the model takes 2700000000 / 8589934592, about 0.314, hence the 31 in the text. At
    // 6 GiB the machine has 6442450944 bytes, less than the 6994967296 that model and reserve
    // need, so the stronger text replaces the percentage. In the last case both disk and memory
    // fall short and only the disk is reported.
    const Case cases[] = {
        {enough, 16 * kGiB, {}},  // ratio about 0.157
        {enough - 1, 16 * kGiB, {false, std::nullopt, disk}},
        {std::nullopt, 16 * kGiB, {}},  // no figure: the disk is not judged
        {enough,
         8 * kGiB,
         {false, "Warning: This model uses a large portion (31) % of your system memory.", std::nullopt}},
        {enough, 6 * kGiB, {false, memory, std::nullopt}},  // below 2.7 GB + 4 GiB
        {enough - 1, 6 * kGiB, {false, std::nullopt, disk}},
    };
    for (const auto& c : cases) {
        // Both figures are set on every pass, so no case depends on the one before it.
        sim.system().setVolumeAvailableCapacity(c.freeSpace);
        sim.system().setPhysicalMemory(c.physicalMemory);
        EXPECT_EQ(e4b.resourceWarning(), c.expected) << c.physicalMemory / kGiB << " GiB";
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
    // Without a size nothing is judged.
    const ModelSpec unsized{.identifier = "mine"};
    // The simulated machine still has the last case's short disk and 6 GiB of memory, on which an
    // entry with known sizes was just warned about.
    EXPECT_EQ(unsized.resourceWarning(), ModelResourceCheck{});
}

// The list on offer is made from two switches and the selected model. The first half tries the
// switches with no model selected, the second turns both off and changes only the selection.
TEST_F(ModelSpecTest, TheListFollowsItsFlagsAndKeepsASelectedMiniatureModel) {
    const auto keys = [](const std::vector<ModelSpec>& models) {
        std::vector<std::string> out;
        for (const auto& m : models) out.push_back(m.key());
        return out;
    };
    // Builds the expected list straight from the catalogue: base models first, then the additional
    // ones, then the miniature ones. The comparison is by position, so the right entries in
    // another order fail.
    const auto expectedKeys = [&](bool additional, bool miniature) {
        std::vector<ModelSpec> list = ModelSpec::baseModels();
        if (additional)
            list.insert(list.end(), ModelSpec::additionalModels().begin(), ModelSpec::additionalModels().end());
        if (miniature)
            list.insert(list.end(), ModelSpec::miniatureModels().begin(), ModelSpec::miniatureModels().end());
        return keys(list);
    };
    // The four combinations should offer 9, 11, 21 and 23 entries.
    for (bool additional : {false, true}) {
        for (bool miniature : {false, true}) {
            store().setBool(additional, ModelPreferenceKeys::showAdditionalModels);
            store().setBool(miniature, ModelPreferenceKeys::showMiniatureModels);
            EXPECT_EQ(keys(ModelRepository::loadAvailableModels()), expectedKeys(additional, miniature));
        }
    }
    store().setBool(false, ModelPreferenceKeys::showAdditionalModels);
    store().setBool(false, ModelPreferenceKeys::showMiniatureModels);
    // A selected miniature model stays on offer; a selected additional model does not.
    const ModelSpec& miniature = ModelSpec::miniatureModels()[0];
    store().setString(miniature.key(), ModelPreferenceKeys::selectedModel);
    auto models = ModelRepository::loadAvailableModels();
    // The nine base models and the selected one, which is added at the end.
    EXPECT_EQ(models.size(), 10u);
    EXPECT_EQ(models.back(), miniature);
    // This replaces the earlier selection, so the miniature model loses its place again and the
    // count falls back to nine.
    store().setString(ModelSpec::additionalModels()[0].key(), ModelPreferenceKeys::selectedModel);
    EXPECT_EQ(ModelRepository::loadAvailableModels().size(), 9u);
}

// The recommendation needs a candidate that fits when the others do not. The last one asks for 0
// GB and the lowest processor tier, so it has to stay last if the list is extended.
TEST_F(ModelSpecTest, TheLastCandidateNeedsNothing) {
    const auto& candidates = ModelSpec::recommendationCandidates();
    ASSERT_EQ(candidates.size(), 5u);
    EXPECT_EQ(candidates.back().minimumMemoryGB, 0.0);
    EXPECT_EQ(candidates.back().recommendedCPUTier, CPUTier::low);
    // The order is checked as well as the content, because the candidate at the end is the one
    // without demands.
    EXPECT_EQ(ModelRecommendation::keys(candidates),
              (std::vector<std::string>{"gemma-4-E4B-UD-Q5_K_XL", "gemma-4-E2B-i1-Q4_K_M", "gemma-3-4b-pt.i1-Q4_K_M",
                                        "Qwen3-1.7B-Base.i1-Q4_K_M", "gemma-3-1b-pt.i1-Q5_K_M"}));
    const auto models = ModelRecommendation::models(candidates);
    // Turning the candidates back into entries must give the first five base models unchanged and
    // in the same order, so reordering the base list breaks this even if no candidate changes.
    EXPECT_EQ(std::vector<ModelSpec>(ModelSpec::baseModels().begin(), ModelSpec::baseModels().begin() + 5), models);
}

}  // namespace
}  // namespace quillet
