/*
 * Supplies the test executables with fixture and output paths, whole-file reading and writing, and
 * temporary folders. Most paths are fixed at build time through macros. File helpers report
 * failure in their return value, while making a temporary folder throws.
 */
#include "support/test_env.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "generation/generation_preference_keys.h"
#include "preferences/preferences_holder.h"

namespace quillet::testing {

std::filesystem::path buildFixturesDir() {
    // A variable set to an empty string counts as unset, so the build's own folder is used.
    if (const char* dir = std::getenv("QUILLET_FIXTURES_DIR"); dir && *dir) return dir;
    return QUILLET_BUILD_FIXTURES_DIR;
}

std::filesystem::path sourceDir() { return QUILLET_SOURCE_DIR; }

std::filesystem::path sourceFixturesDir() { return sourceDir() / "tests" / "fixtures"; }

std::filesystem::path llamaVocabDir() { return QUILLET_LLAMA_VOCAB_DIR; }

std::filesystem::path renderPath(const std::string& suite, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(QUILLET_RENDERS_DIR) / suite;
    std::error_code ec;
    // A failure is not reported here; it shows when the image is saved.
    std::filesystem::create_directories(folder, ec);
    return folder / (name + ".png");
}

void useModelThreads(int threads) {
    MainAppPreferences::sharedInstance().setInt(threads, GenerationPreferenceKeys::llamaThreadCount);
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
    std::string pattern = (parent / "quillet-test-XXXXXX").string();
    // mkdtemp() writes the chosen name over the X's in the pattern, so the string then holds the
    // real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

std::optional<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::error_code writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so an error such as a full disk may appear only now; the stream
    // is tested afterwards.
    out.close();
    return out ? std::error_code() : std::make_error_code(std::errc::io_error);
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace quillet::testing
