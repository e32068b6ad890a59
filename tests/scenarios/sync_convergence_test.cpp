// Three machines of one account through a scripted run of edits, deletions and the cloud's
// faults, each step followed by the invariants, and the end checked against the model.
#include <gtest/gtest.h>

#include "platform/cloud/ck_error.h"
#include "support/sync_convergence_harness.h"
#include "sync/engine/ck_sync_engine_adapter.h"

namespace quillet {
namespace {

using Request = sim::SimCloudFaults::RequestKind;

class SyncConvergenceRun : public testing::SyncConvergenceHarness {
public:
    sim::SimCloudFaults& faults() { return cloud.faults(); }
    const CloudDevice& device(const std::string& name) { return at(name).device; }
    std::string text(const std::string& on, const std::string& id) { return rows(on).at(id).text; }
};

INSTANTIATE_TEST_SUITE_P(SyncConvergence, SyncConvergenceRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "keepTransientPending" : "dropTransientPending";
                         });

TEST_P(SyncConvergenceRun, TheScriptedRunConvergesOnTheModel) {
    // ---- 1. One record edited on all three machines, within one millisecond and across seconds.
    const std::string shared = insert("A");
    const std::string fromB = insert("B");
    const std::string fromC = insert("C");
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(settle());
    checkStep("first history");

    {
        // One revision and one millisecond: the writing machine's device ID decides everywhere.
        const Date now = Date::now();
        foreignEdit("A", shared, now);
        foreignEdit("B", shared, now);
        foreignEdit("C", shared, now);
        EXPECT_TRUE(settle());
        std::string greatest;
        for (const std::string& name : names()) greatest = std::max(greatest, identity(name).deviceID);
        const Version winner = expected().at(shared);
        EXPECT_EQ(winner.deviceID, greatest);
        for (const std::string& name : names()) EXPECT_EQ(text(name, shared), winner.text) << name;
        checkStep("edits within one millisecond");
    }
    {
        // One revision, seconds apart: the latest wins, wherever it was written.
        foreignEdit("C", fromB);
        runtime.advance(std::chrono::seconds(2));
        foreignEdit("B", fromB);
        runtime.advance(std::chrono::seconds(3));
        foreignEdit("A", fromB);
        // A revision ahead beats a later time: the collector continuing its own record raises
        // the revision further than one edit elsewhere.
        extend("C", fromC);
        runtime.advance(std::chrono::seconds(5));
        foreignEdit("A", fromC);
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) {
            EXPECT_EQ(text(name, fromB), expected().at(fromB).text) << name;
            EXPECT_EQ(expected().at(fromB).machine, "A");
            EXPECT_EQ(expected().at(fromC).machine, "C");
        }
        checkStep("edits across seconds");
    }

    // ---- 2. Deletions racing edits of the same records.
    {
        const std::string raced = insert("A");
        const std::string editedFirst = insert("B");
        const std::string together = insert("C", std::string("app.quillet.harbour.shared"));
        const std::string together2 = insert("A", std::string("app.quillet.harbour.shared"));
        EXPECT_TRUE(settle());
        // A deletion on B while C edits a minute later, neither having synced.
        remove("B", raced);
        foreignEdit("C", raced, Date::now().addingTimeInterval(60));
        // An edit synced first, then a deletion elsewhere that had not seen it.
        foreignEdit("A", editedFirst);
        pump("A");
        remove("C", editedFirst);
        // One application's erase on a machine that wrote neither of its records.
        eraseApp("B", "app.quillet.harbour.shared");
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) {
            const auto held = rows(name);
            for (const std::string& id : {raced, editedFirst, together, together2}) {
                EXPECT_FALSE(held.contains(id)) << name << " keeps " << id;
            }
        }
        checkStep("deletions racing edits");

        // A full wipe on one machine empties every machine; the history starts again.
        wipe("C");
        EXPECT_TRUE(settle());
        for (const std::string& name : names()) EXPECT_TRUE(rows(name).empty()) << name;
        checkStep("full wipe");
    }

    // ---- 3. Lost responses on a save batch and a delete batch, and a duplicated fetch batch.
    {
        const std::string saved = insert("A");
        const std::string doomed = insert("B");
        const std::string kept = insert("C");
        EXPECT_TRUE(settle());

        extend("A", saved);
        faults().loseNextResponse(device("A"));
        pump("A");
        checkStep("a lost save reply");
        remove("B", doomed);
        faults().loseNextResponse(device("B"));
        pump("B");
        checkStep("a lost delete reply");
        extend("C", kept);
        pump("C");
        faults().duplicateNextFetchBatch(device("A"));
        pump("A");
        checkStep("a duplicated fetch batch");
        EXPECT_TRUE(settle());
        checkStep("after the lost replies");
    }

    quiesce();
}

}  // namespace
}  // namespace quillet
