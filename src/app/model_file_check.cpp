#include "app/model_file_check.h"

#include <llama.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/llama_runtime.h"

namespace quillet {

namespace {

namespace fs = std::filesystem;

constexpr std::array<char, 4> kGGUFMagic = {'G', 'G', 'U', 'F'};
constexpr std::string_view kLoadErrorMark = "error loading model: ";
constexpr std::string_view kFunctionNameCharacters = "abcdefghijklmnopqrstuvwxyz_";

// The library's error lines while the check loads, and nothing else of its output.
struct LibraryErrorCapture {
    LibraryErrorCapture() {
        LlamaRuntime::ensureBackend();
        llama_log_set(
            [](ggml_log_level level, const char* text, void* userData) {
                if (level == GGML_LOG_LEVEL_ERROR && text && *text) {
                    static_cast<std::vector<std::string>*>(userData)->emplace_back(text);
                }
            },
            &errorLines);
    }
    ~LibraryErrorCapture() {
        // Back to the bridge into our log.
        llama_log_set([](ggml_log_level level, const char* text,
                         void* userData) { LlamaRuntime::logCallback(static_cast<int>(level), text, userData); },
                      nullptr);
    }
    LibraryErrorCapture(const LibraryErrorCapture&) = delete;
    LibraryErrorCapture& operator=(const LibraryErrorCapture&) = delete;

    // The reason the library gave first (a general "failed to load" follows it), without the
    // name of the function that logged it and without its line end.
    std::string reason() const {
        if (errorLines.empty()) return {};
        std::string_view text = errorLines.front();
        if (const auto mark = text.find(kLoadErrorMark); mark != std::string_view::npos) {
            text.remove_prefix(mark + kLoadErrorMark.size());
        } else if (const auto colon = text.find(": ");
                   colon != std::string_view::npos &&
                   text.substr(0, colon).find_first_not_of(kFunctionNameCharacters) == std::string_view::npos) {
            text.remove_prefix(colon + 2);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
        return std::string(text);
    }

    std::vector<std::string> errorLines;
};

}  // namespace

std::optional<std::string> modelFileProblem(const fs::path& file) {
    const std::string name = file.string();
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    // Only a path that leads nowhere is missing; a loop of links or a folder that cannot be
    // searched is told as it is.
    if (error && error != std::errc::no_such_file_or_directory) return name + " cannot be read: " + error.message();
    if (!fs::exists(status)) return name + ": no such file";
    if (fs::is_directory(status)) return name + " is a folder, not a model file";
    if (!fs::is_regular_file(status)) return name + " is not a model file: it is not a regular file";

    std::ifstream in(file, std::ios::binary);
    if (!in) return name + " cannot be read: " + std::strerror(errno);
    std::array<char, 4> magic{};
    in.read(magic.data(), magic.size());
    if (in.gcount() != static_cast<std::streamsize>(magic.size()) || magic != kGGUFMagic) {
        return name + " is not a model file: it does not begin with the GGUF signature";
    }
    in.close();

    LibraryErrorCapture capture;
    llama_model_params params = llama_model_default_params();
    params.vocab_only = true;
    llama_model* model = llama_model_load_from_file(file.c_str(), params);
    if (!model) {
        const std::string reason = capture.reason();
        return name + " is not a model file: " + (reason.empty() ? "the model library cannot load it" : reason);
    }
    llama_model_free(model);
    return std::nullopt;
}

}  // namespace quillet
