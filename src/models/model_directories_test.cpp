/*
 * Runs the start-up tidying of the models folder step by step on real files and checks what moved,
 * what went and what stayed. The models folder is redirected to a temporary one, but the former
 * models folder has no such override and lies under the standard caches folder, so it is emptied
 * before and after each test. Within a test the steps build on the files left by earlier ones. A
 * second, empty fixture leaves the redirection off to see the standard folders themselves.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "models/model_preference_keys.h"
#include "models/model_repository.h"
#include "platform/sim/sim_test.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "preferences/preferences_holder.h"
#include "support/test_env.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// Replaces the content of an existing file. The default text also serves as a marker: a file that
// still reads "gguf" was not overwritten by one written with its own text.
void write(const fs::path& path, const std::string& text = "gguf") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether this file system keeps the backup attribute at all.
bool keepsBackupAttribute(const fs::path& folder) {
    // Sets the attribute on a folder of its own and reads it back. Callers pass the root and not
    // the models folder, which would otherwise come into being and change what the tests look at.
    const fs::path probe = folder / "probe";
    fs::create_directories(probe);
    setExcludedFromBackup(probe, true);
    const bool kept = isExcludedFromBackup(probe);
    fs::remove(probe);
    return kept;
}

class ModelDirectoriesTest : public sim::SimTest {
protected:
    void SetUp() override {
        // Only the path is set; the folder is not created, since migration does nothing once it
        // exists.
        ModelRepository::setModelsDirectoryPath(models);
        fs::remove_all(ModelRepository::legacyModelsDirectoryPath());
    }
    void TearDown() override {
        ModelRepository::setModelsDirectoryPath(std::nullopt);
        fs::remove_all(ModelRepository::legacyModelsDirectoryPath());
        // Migration reads this setting afresh on each call, so a leftover value would switch it
        // off in later tests. A leftover tidied flag would do the same to the removal of stale
        // files.
        store().removeValue(ModelPreferenceKeys::modelsDirectoryOverride);
        store().removeValue(ModelPreferenceKeys::modelFoldersTidied);
    }
    static const MainAppPreferences& store() { return MainAppPreferences::sharedInstance(); }

    // Must stay above the models path, which is computed from it: members are initialised in the
    // order they are declared.
    testing::TempDir root;
    const fs::path models = root.path() / "Models";
    const fs::path legacy = ModelRepository::legacyModelsDirectoryPath();
};

// Sets no override, because with one in place modelsDirectoryPath() would never get to the
// standard folder.
class ModelFoldersTest : public sim::SimTest {};

TEST_F(ModelFoldersTest, TheProgramsFoldersUnderTheStandardOnes) {
    const fs::path support = FileManager::defaultManager().url(SearchPathDirectory::applicationSupport);
    const fs::path caches = FileManager::defaultManager().url(SearchPathDirectory::caches);
    // The default is kept from the first call made without an override, so this has to come before
    // the setting is written below.
    EXPECT_EQ(ModelRepository::modelsDirectoryPath(), support / kBundleIdentifier / "Models");
    EXPECT_EQ(ModelRepository::legacyModelsDirectoryPath(), caches / kBundleIdentifier / "Models");
    // Only the parent is checked, which leaves the name of the last folder open.
    EXPECT_EQ(ModelRepository::cacheDirectoryPath().parent_path(), caches / kBundleIdentifier);
    // Decided once: a chosen folder counts from the next launch.
    MainAppPreferences::sharedInstance().setString("/elsewhere", ModelPreferenceKeys::modelsDirectoryOverride);
    EXPECT_EQ(ModelRepository::modelsDirectoryPath(), support / kBundleIdentifier / "Models");
    // This fixture has no TearDown, so the setting is taken back here.
    MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::modelsDirectoryOverride);
}

TEST_F(ModelDirectoriesTest, MigrationMovesModelFilesOnlyIntoAMissingFolder) {
    write(legacy / "a.gguf", "legacy a");
    write(legacy / "notes.txt");
    ModelRepository::migrateLegacyModelsDirectory();
    EXPECT_EQ(read(models / "a.gguf"), "legacy a");
    EXPECT_FALSE(fs::exists(legacy / "a.gguf"));
    EXPECT_TRUE(fs::exists(legacy / "notes.txt")) << "only model files move";
    EXPECT_TRUE(fs::is_directory(legacy)) << "the former folder stays";
    if (keepsBackupAttribute(root.path())) {
        EXPECT_TRUE(isExcludedFromBackup(models));
    }

    // Once the models folder exists nothing moves, not even a name it lacks.
    write(legacy / "a.gguf", "newer a");
    write(legacy / "b.gguf");
    // Returns as soon as it sees the models folder, so "b.gguf" stays behind although nothing is
    // in its way.
    ModelRepository::migrateLegacyModelsDirectory();
    EXPECT_EQ(read(models / "a.gguf"), "legacy a");
    EXPECT_FALSE(fs::exists(models / "b.gguf"));

    // With a chosen folder the former one is left alone.
    fs::remove_all(models);
    store().setString("/chosen/models", ModelPreferenceKeys::modelsDirectoryOverride);
    ModelRepository::migrateLegacyModelsDirectory();
    EXPECT_FALSE(fs::exists(models));
    // "~" counts: the choice is absolute once it is expanded.
    store().setString("~/chosen/models", ModelPreferenceKeys::modelsDirectoryOverride);
    ModelRepository::migrateLegacyModelsDirectory();
    EXPECT_FALSE(fs::exists(models));
    // A relative choice names no folder, so it does not count as chosen.
    store().setString("relative/models", ModelPreferenceKeys::modelsDirectoryOverride);
    ModelRepository::migrateLegacyModelsDirectory();
    // The file has been waiting in the former folder since the second step. Its arrival shows that
    // the relative setting was dropped and migration ran in full.
    EXPECT_TRUE(fs::exists(models / "b.gguf"));
}

TEST_F(ModelDirectoriesTest, TheFormerAdaptersFolderBecomesOrJoinsTheAdaptersFolder) {
    const fs::path former = models / "LoRA";
    const fs::path adapters = models / "Adapters";
    // Without the former folder nothing happens, even to stale prepared files.
    write(adapters / "m" / "adapter.prepared");
    // Without a "LoRA" folder the method returns before it reaches the sweep for prepared files.
    ModelRepository::consolidateModelSubfolders();
    EXPECT_TRUE(fs::exists(adapters / "m" / "adapter.prepared"));

    // Only the former folder: it is renamed, then the stale files go.
    fs::remove_all(adapters);
    write(former / "m" / "x.gguf");
    write(former / "m" / "adapter.prepared");
    // With no adapters folder in the way the whole folder is renamed at once; the sweep then looks
    // one level down, in "m", and deletes the prepared file there.
    ModelRepository::consolidateModelSubfolders();
    EXPECT_FALSE(fs::exists(former));
    EXPECT_TRUE(fs::exists(adapters / "m" / "x.gguf"));
    EXPECT_FALSE(fs::exists(adapters / "m" / "adapter.prepared"));

    // Both: what the adapters folder lacks moves in; what it has stays in both places, and
    // so does the former folder.
    write(former / "m" / "y.gguf", "former y");
    write(former / "m" / "x.gguf", "former x");
    // The adapters folder has no "n", so this folder moves as a whole, while "m" exists on both
    // sides and is merged file by file.
    write(former / "n" / "z.gguf");
    write(adapters / "m" / "y.gguf", "kept y");
    ModelRepository::consolidateModelSubfolders();
    EXPECT_EQ(read(adapters / "m" / "y.gguf"), "kept y");
    EXPECT_EQ(read(adapters / "m" / "x.gguf"), "gguf");
    EXPECT_EQ(read(former / "m" / "x.gguf"), "former x") << "no file is lost";
    EXPECT_EQ(read(former / "m" / "y.gguf"), "former y");
    EXPECT_TRUE(fs::exists(adapters / "n" / "z.gguf"));
    EXPECT_FALSE(fs::exists(former / "n"));

    // Once everything could move, the former folder goes.
    fs::remove(former / "m" / "x.gguf");
    fs::remove(former / "m" / "y.gguf");
    write(former / "m" / "w.gguf");
    // Now "w.gguf" is the only entry and has no rival: it moves, "m" is left empty and removed,
    // and then the former folder itself goes.
    ModelRepository::consolidateModelSubfolders();
    EXPECT_FALSE(fs::exists(former));
    EXPECT_TRUE(fs::exists(adapters / "m" / "w.gguf"));
}

TEST_F(ModelDirectoriesTest, StaleDerivedFilesGoOncePerInstallation) {
    const fs::path stale = models / "Caches" / "m" / "personalization.table";
    write(stale);
    // Lies beside the stale file to show that removal goes by the exact file name and does not
    // clear the folder.
    write(models / "Caches" / "m" / "keep.bin");
    ModelRepository::removeStaleModelFiles();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(models / "Caches" / "m" / "keep.bin"));
    EXPECT_EQ(store().storedBool(ModelPreferenceKeys::modelFoldersTidied), true);
    write(stale);
    ModelRepository::removeStaleModelFiles();
    EXPECT_TRUE(fs::exists(stale)) << "the flag keeps later starts from running it";

    // With nothing to list the flag is set all the same.
    store().removeValue(ModelPreferenceKeys::modelFoldersTidied);
    fs::remove_all(models);
    // Listing the missing folder fails, and the flag is still set, so the next start does not try
    // again.
    ModelRepository::removeStaleModelFiles();
    EXPECT_EQ(store().storedBool(ModelPreferenceKeys::modelFoldersTidied), true);
}

TEST_F(ModelDirectoriesTest, TheModelsFolderIsExcludedFromBackup) {
    ModelRepository::excludeModelsDirectoryFromBackup();
    EXPECT_FALSE(fs::exists(models)) << "a missing folder is not made";
    // An empty folder is enough; the attribute belongs to the folder and not to the files in it.
    fs::create_directories(models);
    ModelRepository::excludeModelsDirectoryFromBackup();
    if (keepsBackupAttribute(root.path())) {
        EXPECT_TRUE(isExcludedFromBackup(models));
    }
}

}  // namespace
}  // namespace quillet
