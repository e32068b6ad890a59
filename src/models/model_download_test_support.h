// For the download tests: small GGUF files made on the spot, a loopback server that serves
// them in pieces, and a look at a folder's files with their contents. Included by tests only.
#pragma once

#include <ggml.h>
#include <gguf.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "foundation/codecs/base64.h"
#include "foundation/codecs/hex.h"

namespace quillet::testing {

// A GGUF file with one float tensor of `floats` values, as bytes.
inline std::string makeGGUF(const std::filesystem::path& scratch, int floats, float fill = 0.25f) {
    ggml_init_params params{};
    params.mem_size = static_cast<std::size_t>(floats) * sizeof(float) + 16 * 1024;
    params.no_alloc = false;
    ggml_context* context = ggml_init(params);
    ggml_tensor* tensor = ggml_new_tensor_1d(context, GGML_TYPE_F32, floats);
    ggml_set_name(tensor, "weights");
    std::fill_n(static_cast<float*>(tensor->data), floats, fill);
    gguf_context* file = gguf_init_empty();
    gguf_set_val_str(file, "general.architecture", "test");
    gguf_add_tensor(file, tensor);
    gguf_write_to_file(file, scratch.c_str(), false);
    gguf_free(file);
    ggml_free(context);
    std::ifstream in(scratch, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(scratch);
    return bytes;
}

inline std::string sha256Hex(const std::string& bytes) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return hexString(digest);
}

inline std::string sha256Base64(const std::string& bytes) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return base64Encoded(digest);
}

// Every file under the folder (hidden ones too) with its contents.
inline std::map<std::string, std::string> folderContents(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        files[std::filesystem::relative(it->path(), folder).string()] =
            std::string((std::istreambuf_iterator<char>(in)), {});
    }
    return files;
}

}  // namespace quillet::testing
