// Finding and reading a model's personalisation table file, and removing all of them.

#include <llama.h>

#include <cstdlib>
#include <fstream>

#include "diagnostics/logging/log.h"
#include "foundation/codecs/base64.h"
#include "foundation/codecs/zstd.h"
#include "history/history_preference_keys.h"
#include "history/history_settings.h"
#include "history/personalization_table.h"
#include "models/model_repository.h"
#include "runtime/model.h"
#include "runtime/model_metadata.h"
#include "storage/database_manager.h"

namespace quillet {

namespace {

static_assert(NB::maxTableFileSize > Zstd::maxDecompressedSize + Zstd::maxDecompressedSize / 256 + 4096,
              "a table the decompressor takes must fit under the file cap");

void logTooLarge(const std::filesystem::path& path, std::uint64_t size) {
    Log::log(LogLevel::warning, [&] {
        return "Personalisation table at " + path.string() + " is not read: " + std::to_string(size) +
               " bytes or more, above the " + std::to_string(NB::maxTableFileSize) + "-byte limit";
    });
}

// The file, or none when it cannot be read or is above the cap (logged): nothing that size
// can come from the trainer, and reading it whole would take that much memory.
std::optional<Bytes> readTableBytes(const std::filesystem::path& path) {
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (!error && size > NB::maxTableFileSize) {
        logTooLarge(path, size);
        return std::nullopt;
    }
    // A folder, or a file that goes away, in the table's place: the stream throws. A file that
    // grows while it is read is cut off at the cap.
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        Bytes bytes;
        if (!error) bytes.reserve(static_cast<std::size_t>(size));
        char chunk[1 << 14];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
            bytes.insert(bytes.end(), chunk, chunk + in.gcount());
            if (bytes.size() > NB::maxTableFileSize) {
                logTooLarge(path, bytes.size());
                return std::nullopt;
            }
        }
        if (in.bad()) return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

bool NB::isAcceptableFolderName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string NB::tableNameOverride() {
    std::string name = HistorySettings::tableNameOverrideSetting();
    if (name.empty() || isAcceptableFolderName(name)) return name;
    // The setting is a path component: anything but one plain folder name could reach outside
    // the cache folder.
    Log::log(LogLevel::warning, [&] {
        return "Personalisation table folder override ignored: not a single folder name (" +
               std::to_string(name.size()) + " bytes)";
    });
    return {};
}

std::optional<Bytes> NB::tableKey() {
    std::string text;
    try {
        text = DatabaseManager::loadOrCreateEncryptionKey();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return base64Decoded(text);
}

std::filesystem::path NB::tableFilePath(const std::string& folderName) {
    return ModelRepository::cacheDirectoryPath() / folderName / std::string(HistoryPreferenceKeys::tableFileName);
}

std::vector<std::string> NB::candidateFolderNames(const std::string& override, const std::string& identifier,
                                                  const std::string& architecture, std::int32_t vocabularySize) {
    if (!override.empty()) return {override};
    std::vector<std::string> names{identifier};
    std::string sized = architecture + "-v" + std::to_string(vocabularySize);
    if (sized != identifier) names.push_back(std::move(sized));
    return names;
}

std::shared_ptr<const NB> NB::loadForModel(Model& model, std::int64_t minimumTotal) {
    const std::string override = tableNameOverride();
    const llama_vocab* vocab = model.vocab();
    if (!vocab) {
        Log::log(LogLevel::fault, "Personalisation table for a model without a vocabulary");
        std::abort();
    }
    const std::int32_t vocabularySize = llama_vocab_n_tokens(vocab);
    const std::optional<Bytes> key = tableKey();
    const auto candidates = candidateFolderNames(override, model.modelSpec().identifier,
                                                 ModelMetadata::architectureName(model.model()), vocabularySize);
    for (const std::string& folder : candidates) {
        // An identifier that is no plain folder name cannot name a folder of the cache.
        if (!isAcceptableFolderName(folder)) continue;
        const std::filesystem::path file = tableFilePath(folder);
        std::error_code error;
        if (!std::filesystem::exists(file, error)) continue;
        const auto bytes = readTableBytes(file);
        if (!bytes) continue;
        if (auto table = readTableFile(*bytes, key, vocabularySize, minimumTotal, file)) {
            logLoadResult(folder, table->nodesWithContinuations(), table->maxOrder());
            return table;
        }
    }
    return nullptr;
}

void NB::removeAllTableFiles() {
    const std::filesystem::path cache = ModelRepository::cacheDirectoryPath();
    std::error_code error;
    for (std::filesystem::directory_iterator it(cache, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path file =
            cache / it->path().filename() / std::string(HistoryPreferenceKeys::tableFileName);
        std::error_code ignored;
        if (std::filesystem::exists(file, ignored)) std::filesystem::remove(file, ignored);
    }
}

}  // namespace quillet
