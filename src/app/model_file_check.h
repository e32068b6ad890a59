// The check of a model file a person names on the command line, before the program writes
// anything: the file is there and readable, begins as a GGUF file does, and the language-model
// library reads its header, vocabulary and tensor table (weights are not loaded).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillet {

// What is wrong with the file, as one sentence that names it; none when the library can read
// it. Not thread-safe: it takes the library's log lines for its own while it loads.
std::optional<std::string> modelFileProblem(const std::filesystem::path& file);

}  // namespace quillet
