// Paths and helpers shared by every test executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace quillet::testing {

// Folder of the fixtures the build generates (test models and the like).
std::filesystem::path buildFixturesDir();

// The root of the source tree.
std::filesystem::path sourceDir();

// Folder of the fixtures committed under tests/fixtures.
std::filesystem::path sourceFixturesDir();

// The vocabulary files llama.cpp ships, with their tokenizer test vectors.
std::filesystem::path llamaVocabDir();

// Where a test saves an image for a person to look at: <build>/renders/<suite>/<name>.png,
// its folder made. Nothing reads these files back.
std::filesystem::path renderPath(const std::string& suite, const std::string& name);

// The generation manager's decode threads (and so its sampling's) for the tests that run a
// model: one, or two where a test is about threads, since dozens of model tests run side by
// side. Stored in the test's own defaults (the product's stay as they ship), so every fixture
// that builds a manager calls it once its defaults are set up: after the simulated platform,
// which empties them. The test main stores nothing: a test of the first read of the defaults
// file must find it unread.
void useModelThreads(int threads = 1);

// A whole file's bytes, none when it cannot be read; and a whole file written (an error when it
// could not be): for tests that hand files to other programs.
std::optional<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& path);
std::error_code writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A fresh, empty folder removed when the object goes away; in the temp directory unless
// another folder is given.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace quillet::testing
