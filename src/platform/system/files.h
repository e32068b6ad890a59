// File helpers every store of the program uses.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace quillet {

// Replaces `path` with `bytes` so that a crash leaves either the old or the new file:
// a temporary file beside it is written, fsynced and renamed over it, then the folder is
// fsynced. The file gets `mode`. Returns the error instead of throwing.
std::error_code atomicWrite(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                            mode_t mode = 0600);
std::error_code atomicWrite(const std::filesystem::path& path, const std::string& text, mode_t mode = 0600);

// Creates the folder and its parents; the folder itself gets `mode` when created.
std::error_code createDirectories(const std::filesystem::path& path, mode_t mode = 0700);

// The whole file, or none when it cannot be read.
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path, std::error_code* error = nullptr);

// Marks a file as one the backup should skip (an extended attribute; best effort).
void setExcludedFromBackup(const std::filesystem::path& path, bool excluded);
bool isExcludedFromBackup(const std::filesystem::path& path);

// Free bytes on the volume that holds `path`.
std::optional<std::uint64_t> volumeAvailableCapacity(const std::filesystem::path& path);

}  // namespace quillet
