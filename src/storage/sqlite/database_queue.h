// The serial database queue: one connection on a thread of its own. Reads and writes run
// their closure there, one at a time, while the calling thread waits; a write runs in a
// transaction that commits when the closure returns and rolls back when it throws (or fails
// when SQLite has already rolled it back).
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "storage/sqlite/database.h"

namespace quillet {

class DatabaseQueue {
public:
    struct Configuration {
        // How long a statement waits for a lock held by another connection; zero fails at once.
        std::chrono::milliseconds busyTimeout{0};
        // The connection set-up hook: runs on the new connection before any other statement
        // (passphrase, pragmas). Its error fails the opening.
        std::function<void(Database&)> prepareDatabase;
        std::string label = "database";
    };

    // Opens the connection on the queue's thread and runs the set-up hook; throws what fails.
    DatabaseQueue(const std::string& path, Configuration configuration);
    explicit DatabaseQueue(const std::string& path);
    // Waits for the closure running now, then closes the connection.
    ~DatabaseQueue();
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    const std::string& path() const { return path_; }
    const std::string& label() const { return configuration_.label; }

    // Queries only (the connection refuses changes meanwhile), inside one read transaction so
    // the closure sees one state of the file. Returns what the closure returns or rethrows.
    template <class F>
    auto read(F&& body) -> std::invoke_result_t<F&, Database&> {
        return run(Mode::read, std::forward<F>(body));
    }

    // Changes, inside an immediate transaction.
    template <class F>
    auto write(F&& body) -> std::invoke_result_t<F&, Database&> {
        return run(Mode::write, std::forward<F>(body));
    }

    // For statements that cannot run in a transaction (VACUUM, checkpoints, the migrator's
    // foreign-key switch); the closure manages transactions itself.
    template <class F>
    auto writeWithoutTransaction(F&& body) -> std::invoke_result_t<F&, Database&> {
        return run(Mode::plain, std::forward<F>(body));
    }

    // True while the caller runs inside one of this queue's closures.
    bool isCurrent() const;

private:
    enum class Mode { read, write, plain };
    struct Worker;

    template <class F>
    auto run(Mode mode, F&& body) -> std::invoke_result_t<F&, Database&> {
        using R = std::invoke_result_t<F&, Database&>;
        if constexpr (std::is_void_v<R>) {
            perform(mode, [&](Database& db) { body(db); });
        } else {
            std::optional<R> result;
            perform(mode, [&](Database& db) { result.emplace(body(db)); });
            return std::move(*result);
        }
    }

    // Runs job on the queue's thread in the mode's transaction and waits; rethrows its error.
    void perform(Mode mode, const std::function<void(Database&)>& job);

    std::string path_;
    Configuration configuration_;
    std::unique_ptr<Worker> worker_;
};

}  // namespace quillet
