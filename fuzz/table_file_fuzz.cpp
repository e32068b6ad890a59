// libFuzzer target over the personalisation table-file reader: every input is read as a table
// file with a fixed key and without one, and whatever it yields is applied to a candidate array
// with contexts taken from the input, so that a table the reader lets through cannot lead the
// walk outside its columns. A reader that accepts an input must not crash on it anywhere.
//
// With QUILLET_FUZZ_SEED_DIR set, start-up first writes valid files (sealed and plain,
// columnar and blob) into that folder, for the fuzzer to begin from.

#include <llama.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/codecs/zstd.h"
#include "history/personalization_table.h"
#include "platform/concurrency/threaded_runtime.h"

namespace {

using namespace quillet;

constexpr std::int32_t kVocabularySize = 4096;

const Bytes& fixedKey() {
    static const Bytes key(32, 0x42);
    return key;
}

NB::Counts seedCounts() {
    NB::Counts counts;
    counts[1][{7}] = {{5, 3}, {9, 1}};
    counts[1][{3}] = {{2, 1}};
    counts[2][{5, 7}] = {{1, 2}};
    counts[3][{1, 5, 7}] = {{4, 2}, {6, 1}, {8, 7}};
    return counts;
}

void writeSeeds(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto counts = seedCounts();
    const auto blob = NB::entryBlob(counts, 5);
    std::vector<std::pair<std::string, Bytes>> seeds = {
        {"seed-blob", blob},
        {"seed-blob-frame", Zstd::compress(blob, 3)},
    };
    if (auto sealed = NB::encodeEntryBlob(counts, 5, fixedKey(), 3)) seeds.emplace_back("seed-sealed", *sealed);
    if (auto plain = NB::encodeEntryBlob(counts, 5, std::nullopt, 3)) {
        seeds.emplace_back("seed-plain", *plain);
        seeds.emplace_back("seed-image", Zstd::decompress(*plain));
    }
    for (const auto& [name, bytes] : seeds) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

void exercise(const NB& table, const std::uint8_t* data, std::size_t size) {
    static std::vector<llama_token_data> candidates(kVocabularySize);
    for (std::int32_t i = 0; i < kVocabularySize; ++i) candidates[static_cast<std::size_t>(i)] = {i, 0.0f, 0.0f};
    // Contexts from the input's bytes, and the table's own edge tokens so that walks go deep.
    std::vector<std::int32_t> context;
    for (std::size_t i = 0; i < size && i < 16; ++i) context.push_back(data[i] % 16);
    const auto& edges = table.columns().edgeToken;
    for (std::size_t i = 0; i < edges.size() && i < 16; ++i) context.push_back(edges[edges.size() - 1 - i]);
    for (std::size_t start = 0; start <= context.size(); ++start) {
        const std::span<const std::int32_t> tail(context.data() + start, context.size() - start);
        table.applyAdjustments(tail, candidates.data(), candidates.size(), nullptr, 0.08f, 3, 0.5f, 0.5f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The settings the adjustment reads need the executors of a runtime.
    static ThreadedRuntime runtime;
    static const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("quillet-fuzz-" + std::to_string(::getpid()));
    ::setenv("QUILLET_HOME", home.c_str(), 1);
    if (const char* seeds = std::getenv("QUILLET_FUZZ_SEED_DIR"); seeds && *seeds) writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // Nothing is at this path: a rejected input's removal has nothing to remove.
    static const std::filesystem::path missing = std::filesystem::temp_directory_path() / "quillet-fuzz-no-such-file";
    for (const auto& key : {std::optional<Bytes>(fixedKey()), std::optional<Bytes>()}) {
        if (auto table = NB::readTableFile(bytes, key, kVocabularySize, 1, missing)) exercise(*table, data, size);
    }
    return 0;
}
