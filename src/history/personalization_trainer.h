// NBT: the personalisation trainer of one completion manager. It counts which token followed
// which short token context in what the user typed (the typing history's rows) and writes the
// counts as the model's personalisation table, at most once a day per table file, on a task of
// its own; when a run has written a table, its completion callback lets the manager rebuild
// its generation manager over the new table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "foundation/locked.h"
#include "history/personalization_table.h"
#include "platform/concurrency/task.h"

namespace quillet {

class Database;
class DatabaseManager;
class Model;

class NBT {
public:
    // One row read for training, by column name from the typing history.
    struct BoosterTrainingRow {
        std::string appBundleIdentifier;
        Date createdAt;
        std::string textUpToCursor;

        friend bool operator==(const BoosterTrainingRow&, const BoosterTrainingRow&) = default;
    };

    // A table file younger than this is not trained again.
    static constexpr double kRetrainInterval = 86400;
    // Near-duplicates: rows of one application this close in time, at most this many compared.
    static constexpr double kNearDuplicateWindow = 21600;
    static constexpr int kNearDuplicateEntries = 32;
    static constexpr std::size_t kMinimumCharacters = 20;
    static constexpr std::size_t kMinimumTokens = 3;
    static constexpr std::int64_t kMaximumOrder = 5;
    static constexpr std::int32_t kCompressionLevel = 3;

    explicit NBT(std::shared_ptr<DatabaseManager> databaseManager);

    const std::shared_ptr<DatabaseManager> databaseManager;
    // True from the moment a run is granted until it ends, whatever the outcome. Shared with
    // the running task, which may outlive the trainer.
    const std::shared_ptr<Locked<bool>> isTraining = std::make_shared<Locked<bool>>(false);
    // The last run started (CompletionManagerActor).
    std::optional<TaskHandle<void>> trainingTask;

    // The trigger's part after its setting and model checks: grants one run at a time and
    // starts it when the model's table file is missing or a day old. From
    // CompletionManagerActor; the completion runs there after a run that wrote a table.
    void startIfDue(const std::shared_ptr<Model>& model, std::function<void()> completion);

    // The override folder when set, else "<architecture>-v<vocabulary size>".
    static std::string tableFolderName(const Model& model);
    // Whether the file's modification date lies less than a day before now; false when the
    // file or its date cannot be read.
    static bool isTableFresh(const std::filesystem::path& file, Date now);

    // The body of a run; never throws. isTraining is false again on every exit.
    static Task<void> startTraining(std::shared_ptr<Locked<bool>> isTraining,
                                    std::shared_ptr<DatabaseManager> databaseManager, std::shared_ptr<Model> model,
                                    std::filesystem::path tableFile, std::function<void()> completion);

    // Rows without selected text, optionally by their update date (before, at or after), by
    // application then creation date, of at least 20 characters. Throws the database's errors.
    static std::vector<BoosterTrainingRow> fetchTrainingRows(Database& db, std::optional<Date> updatedBefore,
                                                             std::optional<Date> updatedSince);
    // Of nearly the same text stored several times by one application within `window`
    // seconds, only the longest version stays, at the place of the first.
    static std::vector<BoosterTrainingRow> removeNearDuplicates(std::vector<BoosterTrainingRow> rows, double window,
                                                                int maximumEntries);
    // Adds one token list's contexts of 1 to 5 word tokens and their followers; tokens that are
    // no word tokens split the list into runs and are not counted. Counts saturate at the
    // 32-bit maximum.
    static void countTokens(std::span<const std::int32_t> tokens, const std::set<std::int32_t>& wordTokens,
                            NB::Counts& counts);

    // The points at which a run looks for cancellation; tests act there.
    enum class Checkpoint { afterTokenising, afterCounting, afterWriting };
    using CheckpointHook = std::function<void(Checkpoint)>;
    // Returns the hook it replaces.
    static CheckpointHook setCheckpointHookForTesting(CheckpointHook hook);
};

}  // namespace quillet
