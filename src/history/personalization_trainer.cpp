#include "history/personalization_trainer.h"

#include <llama.h>

#include <chrono>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "diagnostics/logging/log.h"
#include "foundation/similarity/shingle_fingerprint.h"
#include "foundation/text/unicode.h"
#include "history/fuzzy_text_field_matcher.h"
#include "history/history_settings.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/system/files.h"
#include "preferences/preference_observer.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "runtime/model_metadata.h"
#include "runtime/tokenizer.h"
#include "storage/database_manager.h"
#include "storage/user_input_record.h"

namespace quillet {

namespace fs = std::filesystem;

namespace {

using Key = UserInputRecord::CodingKeys;

std::string quoted(Key key) { return UserInputRecord::column(key).quotedName(); }

Locked<NBT::CheckpointHook>& checkpointHook() {
    static Locked<NBT::CheckpointHook> hook;
    return hook;
}

// Runs the test hook, then answers whether the run was cancelled.
bool cancelledAt(NBT::Checkpoint checkpoint) {
    const NBT::CheckpointHook hook = checkpointHook().value();
    if (hook) hook(checkpoint);
    return TaskBase::isCurrentCancelled();
}

bool debugLogging() { return HistorySettings::debugLevel() >= 1; }

std::int64_t elapsedMs(double since) { return static_cast<std::int64_t>((CACurrentMediaTime() - since) * 1000); }

// Sets the box back to false when the run ends, whichever way it ends.
class TrainingFlagReset {
public:
    explicit TrainingFlagReset(std::shared_ptr<Locked<bool>> box) : box_(std::move(box)) {}
    ~TrainingFlagReset() {
        box_->withLock([](bool& training) { training = false; });
    }
    TrainingFlagReset(const TrainingFlagReset&) = delete;
    TrainingFlagReset& operator=(const TrainingFlagReset&) = delete;

private:
    std::shared_ptr<Locked<bool>> box_;
};

}  // namespace

NBT::NBT(std::shared_ptr<DatabaseManager> manager) : databaseManager(std::move(manager)) {}

NBT::CheckpointHook NBT::setCheckpointHookForTesting(CheckpointHook hook) {
    return checkpointHook().exchange(std::move(hook));
}

std::string NBT::tableFolderName(const Model& model) {
    std::string name = NB::tableNameOverride();
    if (!name.empty()) return name;
    return ModelMetadata::architectureName(model.model()) + "-v" + std::to_string(llama_vocab_n_tokens(model.vocab()));
}

bool NBT::isTableFresh(const fs::path& file, Date now) {
    std::error_code error;
    const fs::file_time_type modified = fs::last_write_time(file, error);
    if (error) return false;
    const auto sinceEpoch = std::chrono::file_clock::to_sys(modified).time_since_epoch();
    const double modifiedSeconds = std::chrono::duration<double>(sinceEpoch).count();
    return now.timeIntervalSince1970 - modifiedSeconds < kRetrainInterval;
}

void NBT::startIfDue(const std::shared_ptr<Model>& model, std::function<void()> completion) {
    if (!model) return;
    const bool granted = isTraining->withLock([](bool& training) {
        if (training) return false;
        training = true;
        return true;
    });
    if (!granted) return;
    const fs::path file = NB::tableFilePath(tableFolderName(*model));
    if (isTableFresh(file, Date::now())) {
        isTraining->withLock([](bool& training) { training = false; });
        return;
    }
    // Utility priority is accepted and ignored by the global executor.
    trainingTask = Task<void>::spawn(
        globalExecutor(),
        [box = isTraining, database = databaseManager, model, file, completion = std::move(completion)]() {
            return startTraining(box, database, model, file, completion);
        },
        TaskPriority::utility);
}

Task<void> NBT::startTraining(std::shared_ptr<Locked<bool>> isTraining, std::shared_ptr<DatabaseManager> database,
                              std::shared_ptr<Model> model, fs::path tableFile, std::function<void()> completion) {
    const TrainingFlagReset reset(std::move(isTraining));
    const double start = CACurrentMediaTime();

    std::vector<BoosterTrainingRow> rows;
    try {
        if (!database || !model) co_return;
        rows = database->databaseQueue().read(
            [](Database& db) { return fetchTrainingRows(db, std::nullopt, std::nullopt); });
    } catch (const std::exception& error) {
        const std::string description = error.what();
        Log::log(LogLevel::warning,
                 [&] { return "Personalisation training could not read the history: " + description; });
        co_return;
    }
    const std::int64_t readMs = elapsedMs(start);
    if (rows.empty()) {
        if (debugLogging()) Log::log(LogLevel::info, "Personalisation training: no history rows");
        co_return;
    }

    const double removalStart = CACurrentMediaTime();
    const std::size_t rowCount = rows.size();
    rows = removeNearDuplicates(std::move(rows), kNearDuplicateWindow, kNearDuplicateEntries);
    if (debugLogging()) {
        const std::int64_t removalMs = elapsedMs(removalStart);
        Log::log(LogLevel::info, [&] {
            return "Personalisation training: " + std::to_string(rowCount) + " rows read in " + std::to_string(readMs) +
                   " ms, " + std::to_string(rows.size()) + " texts after " + std::to_string(removalMs) +
                   " ms of near-duplicate removal";
        });
    }

    // Through the model's tokenization cache: a long text's part before its last line is
    // tokenised once.
    Tokenizer tokenizer(model);
    std::vector<std::vector<std::int32_t>> tokenLists;
    for (const BoosterTrainingRow& row : rows) {
        std::vector<std::int32_t> tokens = tokenizer.tokenize(row.textUpToCursor, false, false);
        if (tokens.size() >= kMinimumTokens) tokenLists.push_back(std::move(tokens));
    }
    rows.clear();
    if (cancelledAt(Checkpoint::afterTokenising) || tokenLists.empty()) co_return;

    const llama_vocab* vocab = model->vocab();
    const std::int32_t vocabularySize = llama_vocab_n_tokens(vocab);
    const std::set<std::int32_t> wordTokens = model->vocabularyCache().withLock(
        [&](VocabularyCache& cache) { return NB::wordTokenIDs(cache.ensureTokensToString(vocab, vocabularySize)); });
    NB::Counts counts;
    for (std::int64_t k = 1; k <= kMaximumOrder; ++k) counts[k];
    for (const auto& tokens : tokenLists) countTokens(tokens, wordTokens, counts);
    tokenLists.clear();
    if (cancelledAt(Checkpoint::afterCounting)) co_return;

    // Unsealed, the table would hold pieces of everything the user typed in the clear while
    // the history itself is encrypted; the old file stays and the next trigger tries again.
    const std::optional<Bytes> key = NB::tableKey();
    if (!key) {
        Log::log(LogLevel::warning, "Personalisation table not written: no table key");
        co_return;
    }
    const std::optional<Bytes> bytes = NB::encodeEntryBlob(counts, kMaximumOrder, key, kCompressionLevel);
    if (!bytes) {
        Log::log(LogLevel::warning, "Personalisation table could not be encoded");
        co_return;
    }
    std::error_code error;
    fs::create_directories(tableFile.parent_path(), error);
    if (!error) error = atomicWrite(tableFile, *bytes);
    if (error) {
        const std::string description = error.message();
        Log::log(LogLevel::warning, [&] { return "Personalisation table could not be written: " + description; });
        co_return;
    }
    if (debugLogging()) {
        Log::log(LogLevel::info, [&] {
            return "Personalisation table written: " + std::to_string(bytes->size()) + " bytes to " +
                   tableFile.string();
        });
    }
    if (cancelledAt(Checkpoint::afterWriting)) co_return;
    co_await on(CompletionManagerActor::shared());
    if (completion) completion();
}

std::vector<NBT::BoosterTrainingRow> NBT::fetchTrainingRows(Database& db, std::optional<Date> updatedBefore,
                                                            std::optional<Date> updatedSince) {
    std::string sql = "SELECT " + quoted(Key::appBundleIdentifier) + ", " + quoted(Key::createdAt) + ", " +
                      quoted(Key::textUpToCursor) + " FROM " +
                      Database::quoteIdentifier(UserInputRecord::databaseTableName) + " WHERE (" +
                      quoted(Key::selectedText) + " IS NULL OR " + quoted(Key::selectedText) + " = ?)";
    StatementArguments arguments{DatabaseValue(std::string())};
    if (updatedBefore) {
        sql += " AND " + quoted(Key::updatedAt) + " < ?";
        arguments.emplace_back(*updatedBefore);
    }
    if (updatedSince) {
        sql += " AND " + quoted(Key::updatedAt) + " >= ?";
        arguments.emplace_back(*updatedSince);
    }
    sql += " ORDER BY " + quoted(Key::appBundleIdentifier) + " ASC, " + quoted(Key::createdAt) + " ASC";

    std::vector<BoosterTrainingRow> rows;
    db.forEachRow(sql, arguments, [&](const Row& row) {
        BoosterTrainingRow decoded{
            row.get<std::string>(UserInputRecord::stringValue(Key::appBundleIdentifier)),
            row.get<Date>(UserInputRecord::stringValue(Key::createdAt)),
            row.get<std::string>(UserInputRecord::stringValue(Key::textUpToCursor)),
        };
        if (unicode::graphemeCountUpTo(decoded.textUpToCursor, kMinimumCharacters) >= kMinimumCharacters) {
            rows.push_back(std::move(decoded));
        }
    });
    return rows;
}

std::vector<NBT::BoosterTrainingRow> NBT::removeNearDuplicates(std::vector<BoosterTrainingRow> rows, double window,
                                                               int maximumEntries) {
    if (!FTM::fingerprintMatchingEnabled().value()) return rows;
    struct Entry {
        BoosterTrainingRow row;
        SFP fingerprint;
        std::size_t index;
    };
    std::vector<BoosterTrainingRow> result;
    std::vector<Entry> entries;
    for (BoosterTrainingRow& row : rows) {
        std::erase_if(entries, [&](const Entry& e) {
            return e.row.appBundleIdentifier != row.appBundleIdentifier ||
                   row.createdAt.timeIntervalSince1970 - e.row.createdAt.timeIntervalSince1970 > window;
        });
        SFP fingerprint(row.textUpToCursor);
        const bool few = fingerprint.values.size() < 3;
        Entry* match = nullptr;
        for (Entry& e : entries) {
            if (few ? e.row.textUpToCursor == row.textUpToCursor : SFP::similarity(e.fingerprint, fingerprint) >= 0.9) {
                match = &e;
                break;
            }
        }
        if (match) {
            if (match->row.textUpToCursor.size() < row.textUpToCursor.size()) {
                result[match->index] = row;
                match->row = std::move(row);
                match->fingerprint = std::move(fingerprint);
            }
            continue;
        }
        result.push_back(row);
        if (static_cast<int>(entries.size()) >= maximumEntries && !entries.empty()) entries.erase(entries.begin());
        entries.push_back({std::move(row), std::move(fingerprint), result.size() - 1});
    }
    return result;
}

void NBT::countTokens(std::span<const std::int32_t> tokens, const std::set<std::int32_t>& wordTokens,
                      NB::Counts& counts) {
    // One key buffer for every lookup: a context seen before costs no allocation.
    std::vector<std::int32_t> key;
    auto countRun = [&](std::span<const std::int32_t> run) {
        const std::size_t length = run.size();
        for (std::size_t k = 1; k <= static_cast<std::size_t>(kMaximumOrder) && k < length; ++k) {
            auto& byContext = counts[static_cast<std::int64_t>(k)];
            for (std::size_t s = 0; s + k < length; ++s) {
                key.assign(run.begin() + static_cast<std::ptrdiff_t>(s),
                           run.begin() + static_cast<std::ptrdiff_t>(s + k));
                auto found = byContext.find(key);
                if (found == byContext.end())
                    found = byContext.emplace(key, std::map<std::int32_t, std::uint32_t>{}).first;
                std::uint32_t& count = found->second[run[s + k]];
                if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
            }
        }
    };
    std::size_t runStart = 0;
    for (std::size_t i = 0; i <= tokens.size(); ++i) {
        if (i < tokens.size() && wordTokens.contains(tokens[i])) continue;
        if (i > runStart) countRun(tokens.subspan(runStart, i - runStart));
        runStart = i + 1;
    }
}

}  // namespace quillet
