/*
 * Checks how memory, chip tier and free disk space lead to a suggested model, how a chip name
 * gives a tier, and how the repository falls back on the recommendation. The simulated system
 * supplies chip and memory, and a temporary folder takes the place of the models folder. The
 * expected entries rest on the order, minimums and tiers of the shipped candidates, so a change to
 * that list means going through the tables again.
 */
#include "models/model_recommendation.h"

#include <gtest/gtest.h>

#include <fstream>

#include "models/model_repository.h"
#include "platform/sim/sim_test.h"
#include "support/test_env.h"

namespace quillet {
namespace {

std::vector<std::string> keysOf(const std::vector<ModelSpec>& models) {
    std::vector<std::string> keys;
    for (const auto& model : models) keys.push_back(model.key());
    return keys;
}

class ModelRecommendationTest : public sim::SimTest {};

TEST_F(ModelRecommendationTest, MemoryChoosesTheCandidatesAndTheTierTheIdeal) {
    const auto& candidates = ModelSpec::recommendationCandidates();
    // Entries are counted from one, so entry 2 reads index 1; an entry of 0 would wrap round to an
    // index far out of range.
    const auto key = [&](std::size_t entry) { return candidates[entry - 1].model.key(); };
    struct Case {
        CPUTier tier;
        double memoryGB;
        std::vector<std::size_t> suitable;
        std::vector<std::size_t> mismatched;
        std::size_t ideal;
    };
    // In the first row entry 1 needs more than 16 GiB and entry 3 a higher tier, which leaves
    // entry 2 as the first that passes both tests.
    const Case cases[] = {
        {CPUTier::standard, 16, {2, 3, 4, 5}, {3}, 2},  // an M1 Pro with 16 GiB
        {CPUTier::veryHigh, 32, {1, 2, 3, 4, 5}, {}, 1}, {CPUTier::low, 8, {5}, {}, 5},
        {CPUTier::high, 24, {1, 2, 3, 4, 5}, {1}, 2},  // the first that fits, not the best
        {CPUTier::low, 9.0, {2, 4, 5}, {2, 4}, 5},     // exactly the minimum counts
    };
    for (const auto& c : cases) {
        const auto recommendation = ModelRecommendation::recommend(candidates, c.tier, c.memoryGB);
        std::vector<std::string> suitable;
        for (auto entry : c.suitable) suitable.push_back(key(entry));
        std::set<std::string> mismatched;
        for (auto entry : c.mismatched) mismatched.insert(key(entry));
        EXPECT_EQ(keysOf(recommendation.suitableModels), suitable) << c.memoryGB;
        EXPECT_EQ(recommendation.cpuMismatchedModels, mismatched) << c.memoryGB;
        EXPECT_EQ(recommendation.ideal.key(), key(c.ideal)) << c.memoryGB;
    }
    EXPECT_THROW(ModelRecommendation::recommend({}, CPUTier::high, 16), std::invalid_argument);
    // Nothing fits: the last candidate of the whole list.
    const std::vector<ModelRecommendationCandidate> demanding = {{candidates[0].model, 64, CPUTier::high},
                                                                 {candidates[1].model, 32, CPUTier::high}};
    EXPECT_EQ(ModelRecommendation::recommend(demanding, CPUTier::high, 8).ideal, candidates[1].model);
}

class BestFittingModelTest : public sim::SimTest {
protected:
    void SetUp() override { ModelRepository::setModelsDirectoryPath(folder.path()); }
    // The path is set on the class, not on one object, so without this step later tests would
    // still look in this test's folder.
    void TearDown() override { ModelRepository::setModelsDirectoryPath(std::nullopt); }
    // Four bytes are enough for the model to count as downloaded here. The temporary stream closes
    // at the end of the statement, so the file is complete before a test looks for it.
    void download(const ModelSpec& model) { std::ofstream(folder.path() / model.fileName()) << "gguf"; }

    testing::TempDir folder;
    // A 16 GiB M1 Pro: entries 2, 4 and 5 fit the chip, entry 3 does not.
    const ModelRecommendation recommendation =
        ModelRecommendation::recommend(ModelSpec::recommendationCandidates(), CPUTier::standard, 16);
    // Index 1 is entry 2 in the counting used above; this holds only while the base models and the
    // candidates share their order.
    const ModelSpec& entry2 = ModelSpec::baseModels()[1];
    const ModelSpec& entry4 = ModelSpec::baseModels()[3];
};

TEST_F(BestFittingModelTest, TheFirstThatIsThereOrFitsTheDisk) {
    // The exact limit of bestFittingModel: the model's size plus the spare 2 GiB. One byte less
    // moves the choice on to entry 4, since entry 3 is above the tier.
    const std::uint64_t fits2 = static_cast<std::uint64_t>(*entry2.size) + 2147483648ull;
    const struct {
        std::optional<std::uint64_t> freeSpace;
        const ModelSpec& expected;
    } cases[] = {
        {std::nullopt, entry2},  // no figure: the ideal, though it may not fit
        {fits2, entry2},
        {fits2 - 1, entry4},
        {1ull << 30, entry2},  // nothing fits: the ideal all the same
    };
    // The last row's 1 GiB is less than the spare alone, so no model can fit, however small it is.
    for (const auto& c : cases) {
        EXPECT_EQ(recommendation.bestFittingModel(c.freeSpace).key(), c.expected.key())
            << (c.freeSpace ? *c.freeSpace : 0);
    }
    // A downloaded model needs no space, but one the chip is too slow for is never chosen.
    download(ModelSpec::baseModels()[2]);
    download(entry4);
    EXPECT_EQ(recommendation.bestFittingModel(std::nullopt), entry4);
    // The same 1 GiB gave entry 2 in the table; now the file on disk settles the choice before
    // space is looked at.
    EXPECT_EQ(recommendation.bestFittingModel(1ull << 30), entry4);
}

TEST_F(BestFittingModelTest, AModelOfUnknownSizeIsTakenAsItIs) {
    ModelSpec unsized = entry2;
    // entry2 refers to the catalogue's own model, so the size is taken from a copy.
    unsized.size.reset();
    const std::vector<ModelRecommendationCandidate> candidates = {{unsized, 9, CPUTier::standard},
                                                                  {entry4, 0, CPUTier::low}};
    EXPECT_EQ(ModelRecommendation::recommend(candidates, CPUTier::standard, 16).bestFittingModel(std::nullopt),
              unsized);
}

class CPUTierTest : public sim::SimTest {};

TEST_F(CPUTierTest, TheChipGivesTheTier) {
    // The number and the suffix count together: Pro is standard for M1 and M3 but high for M2 and
    // M4. Letter case and a missing space before the suffix make no difference, and a name without
    // an M number gives low.
    const std::pair<const char*, CPUTier> cases[] = {
        {"Apple M1", CPUTier::low},
        {"Apple M1 Pro", CPUTier::standard},
        {"Apple M1 Max", CPUTier::veryHigh},
        {"Apple M2", CPUTier::standard},
        {"Apple M2 Pro", CPUTier::high},
        {"Apple M3", CPUTier::standard},
        {"Apple M3 Pro", CPUTier::standard},
        {"Apple M3 Ultra", CPUTier::veryHigh},
        {"Apple M4Pro", CPUTier::high},
        {"Apple M4", CPUTier::standard},
        {"Apple A17 Pro", CPUTier::low},
        {"Intel(R) Core(TM) i9", CPUTier::low},
        {"Apple processor", CPUTier::low},
        {"apple m1 pro", CPUTier::standard},
        {"apple m4 max", CPUTier::veryHigh},
        {"apple a18", CPUTier::low},
        {"Apple M2 (Virtual)", CPUTier::standard},
        {"QEMU Virtual CPU version 2.5+", CPUTier::low},  // a virtual machine naming no chip
    };
    for (const auto& [brand, tier] : cases) {
        // The tier has to follow the name at each call; one kept from the first row would fail at
        // the second.
        sim.system().setChipName(brand);
        EXPECT_EQ(CPUTier::current(), tier) << brand;
    }
    EXPECT_EQ(CPUTier::fromRawValue(3), CPUTier::veryHigh);
    // Raw values end at 3, so 4 gives an empty optional and is not clamped to the highest tier.
    EXPECT_FALSE(CPUTier::fromRawValue(4));
}

TEST_F(CPUTierTest, TheDefaultModelIsTheRecommendationUnlessOneIsSet) {
    auto& repository = ModelRepository::shared();
    sim.system().setChipName("Apple M1");
    // A low-tier chip with 8 GiB is the case in the first table that leaves entry 5 alone, the
    // last candidate.
    sim.system().setPhysicalMemory(8ull << 30);
    EXPECT_EQ(repository.defaultModel(), ModelSpec::recommendationCandidates().back().model);
    const ModelSpec mine{.identifier = "mine", .quantizationDelimiter = ""};
    repository.setDefaultModel(mine);
    EXPECT_EQ(repository.defaultModel(), mine);
    // The repository is shared by the whole process, so a model left set here would be the default
    // in later tests too.
    repository.setDefaultModel(std::nullopt);
}

}  // namespace
}  // namespace quillet
