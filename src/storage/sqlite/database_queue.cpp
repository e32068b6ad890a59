#include "storage/sqlite/database_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillet {

// The queue's thread and the jobs waiting for it. The connection lives on that thread only.
struct DatabaseQueue::Worker {
    struct Job {
        std::function<void()> body;
        bool done = false;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<Job*> jobs;
    bool stopping = false;
    std::unique_ptr<Database> database;
    std::thread thread;

    Worker() : thread([this] { loop(); }) {}

    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    void loop() {
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                if (jobs.empty()) break;
                job = jobs.front();
                jobs.pop_front();
            }
            job->body();
            {
                std::lock_guard lock(mutex);
                job->done = true;
            }
            finished.notify_all();
        }
        // Closed on the thread that used it.
        database.reset();
    }

    // Runs body on the thread and waits for it.
    void runAndWait(std::function<void()> body) {
        Job job{std::move(body)};
        {
            std::lock_guard lock(mutex);
            jobs.push_back(&job);
        }
        wake.notify_one();
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return job.done; });
    }
};

DatabaseQueue::DatabaseQueue(const std::string& path, Configuration configuration)
    : path_(path), configuration_(std::move(configuration)), worker_(std::make_unique<Worker>()) {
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

bool DatabaseQueue::isCurrent() const { return std::this_thread::get_id() == worker_->thread.get_id(); }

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
                    db.execute("PRAGMA query_only = 1");
                    try {
                        db.beginTransaction(TransactionKind::deferred);
                        job(db);
                        if (db.isInsideTransaction()) db.commit();
                    } catch (...) {
                        db.rollback();
                        db.execute("PRAGMA query_only = 0");
                        throw;
                    }
                    db.execute("PRAGMA query_only = 0");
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
