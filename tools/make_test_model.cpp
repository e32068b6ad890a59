// Writes small GGUF models from the tokenizer of a vocabulary file that llama.cpp ships and
// deterministic weights from a seed. The tests load such models for real: tokenising,
// decoding and cache handling all run, fast. The same tool writes the benchmarks' model with
// the shapes of a real one, a file the library must refuse, and LoRA adapters.
//
//   make_test_model --vocab ggml-vocab-llama-bpe.gguf --out tiny.gguf [--seed N] [--name TEXT]
//                   [--family TEXT] [--arch llama|qwen2] [--type f32|f16|q8_0] [--layers N]
//                   [--embd N] [--heads N] [--kv-heads N] [--ff N] [--ctx N] [--kv key=value]...
//                   [--no-architecture] [--dump]
//   make_test_model --adapter --out lora.gguf [--arch A] [--layers N] [--embd N] [--rank N] [--seed N]
//
// Tensor data is written one block of rows at a time after the header, so the tool's memory
// stays small even for a model of half a gigabyte.

#include <ggml.h>
#include <gguf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Options {
    std::string vocab;
    std::string out;
    std::string name = "Tiny Test Model";
    std::string family;
    std::string arch = "llama";
    std::string type;  // matrices; empty: F16 embeddings, F32 layers (the tiny models)
    std::uint64_t seed = 1;
    int layers = 2;
    int embd = 64;
    int heads = 4;
    int kvHeads = 2;
    int ff = 128;
    int ctx = 4096;
    int rank = 4;
    std::vector<std::pair<std::string, std::string>> kv;
    bool adapter = false;
    bool noArchitecture = false;
    bool dump = false;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "make_test_model: %s\n", why);
    std::fprintf(stderr,
                 "usage: make_test_model --vocab FILE --out FILE [--seed N] [--name TEXT] [--family TEXT]\n"
                 "       [--arch llama|qwen2] [--type f32|f16|q8_0] [--layers N] [--embd N] [--heads N]\n"
                 "       [--kv-heads N] [--ff N] [--ctx N] [--kv k=v]... [--no-architecture] [--dump]\n"
                 "       make_test_model --adapter --out FILE [--arch A] [--layers N] [--embd N] [--rank N]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value for " + arg).c_str());
            return argv[++i];
        };
        auto number = [&]() -> long long {
            std::string v = value();
            char* end = nullptr;
            long long n = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 0) usage(("bad number for " + arg).c_str());
            return n;
        };
        if (arg == "--vocab")
            o.vocab = value();
        else if (arg == "--out")
            o.out = value();
        else if (arg == "--name")
            o.name = value();
        else if (arg == "--family")
            o.family = value();
        else if (arg == "--arch")
            o.arch = value();
        else if (arg == "--type")
            o.type = value();
        else if (arg == "--seed")
            o.seed = static_cast<std::uint64_t>(number());
        else if (arg == "--layers")
            o.layers = static_cast<int>(number());
        else if (arg == "--embd")
            o.embd = static_cast<int>(number());
        else if (arg == "--heads")
            o.heads = static_cast<int>(number());
        else if (arg == "--kv-heads")
            o.kvHeads = static_cast<int>(number());
        else if (arg == "--ff")
            o.ff = static_cast<int>(number());
        else if (arg == "--ctx")
            o.ctx = static_cast<int>(number());
        else if (arg == "--rank")
            o.rank = static_cast<int>(number());
        else if (arg == "--adapter")
            o.adapter = true;
        else if (arg == "--no-architecture")
            o.noArchitecture = true;
        else if (arg == "--dump")
            o.dump = true;
        else if (arg == "--kv") {
            std::string kv = value();
            auto eq = kv.find('=');
            if (eq == std::string::npos || eq == 0) usage("--kv wants key=value");
            o.kv.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else
            usage(("unknown option " + arg).c_str());
    }
    if (o.vocab.empty() && !o.adapter) usage("--vocab is required");
    if (!o.dump && o.out.empty()) usage("--out is required");
    if (o.arch != "llama" && o.arch != "qwen2") usage("--arch is llama or qwen2");
    if (!o.type.empty() && o.type != "f32" && o.type != "f16" && o.type != "q8_0") usage("--type is f32, f16 or q8_0");
    if (o.layers < 1 || o.embd < 8 || o.heads < 1 || o.kvHeads < 1 || o.ff < 1 || o.rank < 1)
        usage("sizes must be positive");
    if (o.embd % o.heads != 0 || o.heads % o.kvHeads != 0) usage("heads must divide embd, kv-heads must divide heads");
    return o;
}

void dumpKeys(const gguf_context* ctx) {
    for (int64_t i = 0; i < gguf_get_n_kv(ctx); ++i) {
        const auto type = gguf_get_kv_type(ctx, i);
        std::printf("%s: %s", gguf_get_key(ctx, i), gguf_type_name(type));
        if (type == GGUF_TYPE_ARRAY) std::printf(" of %zu", gguf_get_arr_n(ctx, i));
        if (type == GGUF_TYPE_STRING) std::printf(" = %s", gguf_get_val_str(ctx, i));
        std::printf("\n");
    }
}

enum class Fill { normal, ones, zeros };

struct Planned {
    ggml_tensor* tensor;
    Fill fill;
    float scale;
};

// The tensors of the file, declared without data; their bytes are made when written.
class Plan {
public:
    explicit Plan(std::size_t count) {
        ggml_init_params params{count * ggml_tensor_overhead() + (1 << 16), nullptr, /*no_alloc=*/true};
        ctx_ = ggml_init(params);
    }
    ~Plan() { ggml_free(ctx_); }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    void add(gguf_context* out, const std::string& name, ggml_type type, int64_t ne0, int64_t ne1, Fill fill,
             float scale = 0.0f) {
        ggml_tensor* t = ne1 > 0 ? ggml_new_tensor_2d(ctx_, type, ne0, ne1) : ggml_new_tensor_1d(ctx_, type, ne0);
        ggml_set_name(t, name.c_str());
        gguf_add_tensor(out, t);
        tensors_.push_back({t, fill, scale});
    }
    const std::vector<Planned>& tensors() const { return tensors_; }

private:
    ggml_context* ctx_ = nullptr;
    std::vector<Planned> tensors_;
};

// Deterministic weights: the same seed gives the same file on every machine. Rows are made
// as floats and converted (or quantised) a block at a time.
bool writeData(std::FILE* file, const std::vector<Planned>& tensors, std::uint64_t seed, std::size_t alignment) {
    std::mt19937_64 rng(seed);
    std::vector<float> rows;
    std::vector<std::uint8_t> bytes;
    for (const Planned& p : tensors) {
        const ggml_tensor* t = p.tensor;
        const int64_t perRow = t->ne[0];
        const int64_t rowCount = ggml_nrows(t);
        const int64_t block = std::max<int64_t>(1, (1 << 20) / perRow);
        std::normal_distribution<float> normal(0.0f, p.scale);
        for (int64_t first = 0; first < rowCount; first += block) {
            const int64_t n = std::min(block, rowCount - first);
            rows.resize(static_cast<std::size_t>(n * perRow));
            for (float& v : rows) v = p.fill == Fill::normal ? normal(rng) : (p.fill == Fill::ones ? 1.0f : 0.0f);
            bytes.resize(ggml_row_size(t->type, perRow) * static_cast<std::size_t>(n));
            if (t->type == GGML_TYPE_F32) {
                std::memcpy(bytes.data(), rows.data(), bytes.size());
            } else if (t->type == GGML_TYPE_F16) {
                ggml_fp32_to_fp16_row(rows.data(), reinterpret_cast<ggml_fp16_t*>(bytes.data()),
                                      static_cast<int64_t>(rows.size()));
            } else {
                ggml_quantize_chunk(t->type, rows.data(), bytes.data(), 0, n, perRow, nullptr);
            }
            if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return false;
        }
        const std::size_t size = ggml_nbytes(t);
        const std::size_t padding = (alignment - size % alignment) % alignment;
        static const char zeros[64] = {};
        if (padding && std::fwrite(zeros, 1, padding, file) != padding) return false;
    }
    return true;
}

// Header first, then the data; written beside the target and renamed, so an interrupted
// build leaves no half file.
int writeFile(const Options& o, gguf_context* out, const Plan& plan) {
    const std::string temp = o.out + ".partial";
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) {
        std::vector<std::uint8_t> meta(gguf_get_meta_size(out));
        gguf_get_meta_data(out, meta.data());
        ok = std::fwrite(meta.data(), 1, meta.size(), file) == meta.size() &&
             writeData(file, plan.tensors(), o.seed, gguf_get_alignment(out));
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok || std::rename(temp.c_str(), o.out.c_str()) != 0) {
        std::fprintf(stderr, "make_test_model: cannot write %s\n", o.out.c_str());
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}

ggml_type matrixType(const Options& o, ggml_type tinyDefault) {
    if (o.type == "f32") return GGML_TYPE_F32;
    if (o.type == "f16") return GGML_TYPE_F16;
    if (o.type == "q8_0") return GGML_TYPE_Q8_0;
    return tinyDefault;
}

// A LoRA adapter over the attention's query and value projections of every layer.
int writeAdapter(const Options& o) {
    gguf_context* out = gguf_init_empty();
    gguf_set_val_str(out, "general.type", "adapter");
    gguf_set_val_str(out, "general.architecture", o.arch.c_str());
    gguf_set_val_str(out, "general.name", o.name.c_str());
    gguf_set_val_str(out, "adapter.type", "lora");
    gguf_set_val_f32(out, "adapter.lora.alpha", static_cast<float>(o.rank));
    const int64_t embdKv = static_cast<int64_t>(o.embd / o.heads) * o.kvHeads;
    Plan plan(static_cast<std::size_t>(o.layers) * 4);
    const float scale = 0.01f;
    for (int l = 0; l < o.layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        plan.add(out, p + "attn_q.weight.lora_a", GGML_TYPE_F32, o.embd, o.rank, Fill::normal, scale);
        plan.add(out, p + "attn_q.weight.lora_b", GGML_TYPE_F32, o.rank, o.embd, Fill::normal, scale);
        plan.add(out, p + "attn_v.weight.lora_a", GGML_TYPE_F32, o.embd, o.rank, Fill::normal, scale);
        plan.add(out, p + "attn_v.weight.lora_b", GGML_TYPE_F32, o.rank, embdKv, Fill::normal, scale);
    }
    const int status = writeFile(o, out, plan);
    gguf_free(out);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (o.adapter) return writeAdapter(o);

    gguf_init_params vocabParams{/*no_alloc=*/true, /*ctx=*/nullptr};
    gguf_context* vocab = gguf_init_from_file(o.vocab.c_str(), vocabParams);
    if (!vocab) {
        std::fprintf(stderr, "make_test_model: cannot read vocabulary file %s\n", o.vocab.c_str());
        return 1;
    }
    if (o.dump) {
        dumpKeys(vocab);
        gguf_free(vocab);
        return 0;
    }
    const int64_t tokensKey = gguf_find_key(vocab, "tokenizer.ggml.tokens");
    if (tokensKey < 0) {
        std::fprintf(stderr, "make_test_model: %s has no tokenizer.ggml.tokens\n", o.vocab.c_str());
        return 1;
    }
    const auto nVocab = static_cast<int64_t>(gguf_get_arr_n(vocab, tokensKey));

    gguf_context* out = gguf_init_empty();
    // Keep only the tokenizer of the vocabulary file; the model's own facts are ours.
    gguf_set_kv(out, vocab);
    for (int64_t i = gguf_get_n_kv(out) - 1; i >= 0; --i) {
        const std::string key = gguf_get_key(out, i);
        if (key.rfind("tokenizer.", 0) != 0) gguf_remove_key(out, key.c_str());
    }
    gguf_free(vocab);

    const int headDim = o.embd / o.heads;
    const std::string a = o.arch + ".";
    auto u32 = [&](const std::string& key, int value) {
        gguf_set_val_u32(out, (a + key).c_str(), static_cast<uint32_t>(value));
    };
    if (!o.noArchitecture) gguf_set_val_str(out, "general.architecture", o.arch.c_str());
    gguf_set_val_str(out, "general.name", o.name.c_str());
    gguf_set_val_u32(out, "general.file_type", o.type == "q8_0" ? 7 : (o.type == "f32" ? 0 : 1));
    if (!o.family.empty()) gguf_set_val_str(out, "general.basename", o.family.c_str());
    u32("context_length", o.ctx);
    u32("embedding_length", o.embd);
    u32("block_count", o.layers);
    u32("feed_forward_length", o.ff);
    u32("attention.head_count", o.heads);
    u32("attention.head_count_kv", o.kvHeads);
    u32("rope.dimension_count", headDim);
    gguf_set_val_f32(out, (a + "rope.freq_base").c_str(), o.arch == "qwen2" ? 1000000.0f : 10000.0f);
    gguf_set_val_f32(out, (a + "attention.layer_norm_rms_epsilon").c_str(), o.arch == "qwen2" ? 1e-6f : 1e-5f);
    u32("vocab_size", static_cast<int>(nVocab));
    for (const auto& [key, value] : o.kv) gguf_set_val_str(out, key.c_str(), value.c_str());

    const int64_t embdKv = static_cast<int64_t>(headDim) * o.kvHeads;
    const bool biases = o.arch == "qwen2";
    const ggml_type embdType = matrixType(o, GGML_TYPE_F16);
    const ggml_type layerType = matrixType(o, GGML_TYPE_F32);
    auto scale = [](int64_t fanIn) { return 1.0f / std::sqrt(static_cast<float>(fanIn)); };

    Plan plan(static_cast<std::size_t>(o.layers) * 16 + 16);
    // The output projection is tied to the embeddings: half the file for the same behaviour.
    plan.add(out, "token_embd.weight", embdType, o.embd, nVocab, Fill::normal, scale(o.embd));
    plan.add(out, "output_norm.weight", GGML_TYPE_F32, o.embd, 0, Fill::ones);
    for (int l = 0; l < o.layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        plan.add(out, p + "attn_norm.weight", GGML_TYPE_F32, o.embd, 0, Fill::ones);
        plan.add(out, p + "attn_q.weight", layerType, o.embd, o.embd, Fill::normal, scale(o.embd));
        plan.add(out, p + "attn_k.weight", layerType, o.embd, embdKv, Fill::normal, scale(o.embd));
        plan.add(out, p + "attn_v.weight", layerType, o.embd, embdKv, Fill::normal, scale(o.embd));
        if (biases) {
            plan.add(out, p + "attn_q.bias", GGML_TYPE_F32, o.embd, 0, Fill::zeros);
            plan.add(out, p + "attn_k.bias", GGML_TYPE_F32, embdKv, 0, Fill::zeros);
            plan.add(out, p + "attn_v.bias", GGML_TYPE_F32, embdKv, 0, Fill::zeros);
        }
        plan.add(out, p + "attn_output.weight", layerType, o.embd, o.embd, Fill::normal, scale(o.embd));
        plan.add(out, p + "ffn_norm.weight", GGML_TYPE_F32, o.embd, 0, Fill::ones);
        plan.add(out, p + "ffn_gate.weight", layerType, o.embd, o.ff, Fill::normal, scale(o.embd));
        plan.add(out, p + "ffn_down.weight", layerType, o.ff, o.embd, Fill::normal, scale(o.ff));
        plan.add(out, p + "ffn_up.weight", layerType, o.embd, o.ff, Fill::normal, scale(o.embd));
    }

    const int status = writeFile(o, out, plan);
    gguf_free(out);
    return status;
}
