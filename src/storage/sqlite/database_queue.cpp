#include "storage/sqlite/database_queue.h"

#include <stdexcept>

#include "platform/concurrency/executor.h"

namespace quillet {

// The queue's thread and the connection, which lives on that thread only.
struct DatabaseQueue::Worker {
    explicit Worker(const std::string& label) : executor(label) {}

    ~Worker() {
        // Closed on the thread that used it, after the closure running now.
        if (database) runAndWait([this] { database.reset(); });
    }

    // Runs body on the thread and waits for it.
    void runAndWait(const std::function<void()>& body) { executor.sync(body); }

    DedicatedThreadExecutor executor;
    std::unique_ptr<Database> database;
};

DatabaseQueue::DatabaseQueue(const std::string& path, Configuration configuration)
    : path_(path), configuration_(std::move(configuration)), worker_(std::make_unique<Worker>(configuration_.label)) {
    std::exception_ptr error;
    worker_->runAndWait([&] {
        try {
            auto database = std::make_unique<Database>(path_);
            if (configuration_.busyTimeout.count() > 0) database->setBusyTimeout(configuration_.busyTimeout);
            if (configuration_.prepareDatabase) configuration_.prepareDatabase(*database);
            worker_->database = std::move(database);
        } catch (...) {
            error = std::current_exception();
        }
        // The hook runs once; dropping it releases what it captured (a passphrase).
        configuration_.prepareDatabase = nullptr;
    });
    if (error) std::rethrow_exception(error);
}

DatabaseQueue::DatabaseQueue(const std::string& path) : DatabaseQueue(path, Configuration()) {}

DatabaseQueue::~DatabaseQueue() = default;

bool DatabaseQueue::isCurrent() const { return worker_->executor.isCurrent(); }

void DatabaseQueue::perform(Mode mode, const std::function<void(Database&)>& job) {
    // A nested read or write would wait for itself.
    if (isCurrent()) throw std::logic_error("database queue " + configuration_.label + " used reentrantly");
    std::exception_ptr error;
    worker_->runAndWait([&] {
        Database& db = *worker_->database;
        try {
            switch (mode) {
                case Mode::plain:
                    job(db);
                    break;
                case Mode::write:
                    db.beginTransaction(TransactionKind::immediate);
                    job(db);
                    // Some errors end the whole transaction (a ROLLBACK conflict clause, a full
                    // disk); a closure that caught one and went on has nothing left to commit.
                    if (!db.isInsideTransaction()) {
                        throw DatabaseError(static_cast<int>(ResultCode::abort),
                                            "the transaction was rolled back before it could commit");
                    }
                    db.commit();
                    break;
                case Mode::read:
                    // Not the query_only pragma: setting it expires every prepared statement,
                    // so each read would compile its queries again.
                    db.setRefusingChanges(true);
                    try {
                        db.beginTransaction(TransactionKind::deferred);
                        job(db);
                        if (db.isInsideTransaction()) db.commit();
                    } catch (...) {
                        db.rollback();
                        db.setRefusingChanges(false);
                        throw;
                    }
                    db.setRefusingChanges(false);
                    break;
            }
        } catch (...) {
            // Whatever the closure left open is undone; committed work stays.
            db.rollback();
            error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);
}

}  // namespace quillet
