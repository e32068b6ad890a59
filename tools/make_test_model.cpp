// Writes a tiny llama-architecture GGUF model: the tokenizer of a vocabulary file that
// llama.cpp ships, a few small layers and deterministic weights from a seed. The tests
// load such models for real: tokenising, decoding and cache handling all run, fast.
//
//   make_test_model --vocab ggml-vocab-llama-bpe.gguf --out tiny.gguf [--seed N] [--name TEXT]
//                   [--family TEXT] [--layers N] [--embd N] [--heads N] [--kv-heads N] [--ff N]
//                   [--ctx N] [--kv key=value]... [--dump]

#include <ggml.h>
#include <gguf.h>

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
    std::uint64_t seed = 1;
    int layers = 2;
    int embd = 64;
    int heads = 4;
    int kvHeads = 2;
    int ff = 128;
    int ctx = 4096;
    std::vector<std::pair<std::string, std::string>> kv;
    bool dump = false;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "make_test_model: %s\n", why);
    std::fprintf(stderr,
                 "usage: make_test_model --vocab FILE --out FILE [--seed N] [--name TEXT] [--family TEXT]\n"
                 "       [--layers N] [--embd N] [--heads N] [--kv-heads N] [--ff N] [--ctx N] [--kv k=v]... "
                 "[--dump]\n");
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
    if (o.vocab.empty()) usage("--vocab is required");
    if (!o.dump && o.out.empty()) usage("--out is required");
    if (o.layers < 1 || o.embd < 8 || o.heads < 1 || o.kvHeads < 1 || o.ff < 1) usage("sizes must be positive");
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

// Deterministic weights: the same seed gives the same model on every machine.
class Weights {
public:
    explicit Weights(std::uint64_t seed) : rng_(seed) {}

    void fill(ggml_tensor* t, float scale) {
        std::normal_distribution<float> normal(0.0f, scale);
        const int64_t n = ggml_nelements(t);
        if (t->type == GGML_TYPE_F32) {
            auto* data = static_cast<float*>(t->data);
            for (int64_t i = 0; i < n; ++i) data[i] = normal(rng_);
        } else {
            auto* data = static_cast<ggml_fp16_t*>(t->data);
            for (int64_t i = 0; i < n; ++i) data[i] = ggml_fp32_to_fp16(normal(rng_));
        }
    }

    static void ones(ggml_tensor* t) {
        auto* data = static_cast<float*>(t->data);
        for (int64_t i = 0; i < ggml_nelements(t); ++i) data[i] = 1.0f;
    }

private:
    std::mt19937_64 rng_;
};

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);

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
    gguf_set_val_str(out, "general.architecture", "llama");
    gguf_set_val_str(out, "general.name", o.name.c_str());
    gguf_set_val_u32(out, "general.file_type", 1);  // mostly F16
    if (!o.family.empty()) gguf_set_val_str(out, "general.basename", o.family.c_str());
    gguf_set_val_u32(out, "llama.context_length", static_cast<uint32_t>(o.ctx));
    gguf_set_val_u32(out, "llama.embedding_length", static_cast<uint32_t>(o.embd));
    gguf_set_val_u32(out, "llama.block_count", static_cast<uint32_t>(o.layers));
    gguf_set_val_u32(out, "llama.feed_forward_length", static_cast<uint32_t>(o.ff));
    gguf_set_val_u32(out, "llama.attention.head_count", static_cast<uint32_t>(o.heads));
    gguf_set_val_u32(out, "llama.attention.head_count_kv", static_cast<uint32_t>(o.kvHeads));
    gguf_set_val_u32(out, "llama.rope.dimension_count", static_cast<uint32_t>(headDim));
    gguf_set_val_f32(out, "llama.rope.freq_base", 10000.0f);
    gguf_set_val_f32(out, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
    gguf_set_val_u32(out, "llama.vocab_size", static_cast<uint32_t>(nVocab));
    for (const auto& [key, value] : o.kv) gguf_set_val_str(out, key.c_str(), value.c_str());

    const int64_t embdKv = static_cast<int64_t>(headDim) * o.kvHeads;
    std::size_t bytes = static_cast<std::size_t>(nVocab) * o.embd * sizeof(ggml_fp16_t);
    bytes += static_cast<std::size_t>(o.layers) *
             (2 * o.embd * o.embd + 2 * o.embd * embdKv + 3 * o.embd * o.ff + 2 * o.embd) * sizeof(float);
    bytes += o.embd * sizeof(float) + static_cast<std::size_t>(o.layers * 16 + 16) * ggml_tensor_overhead();
    ggml_init_params params{bytes + (1 << 20), nullptr, false};
    ggml_context* ctx = ggml_init(params);
    if (!ctx) {
        std::fprintf(stderr, "make_test_model: out of memory\n");
        return 1;
    }

    Weights weights(o.seed);
    auto add = [&](const std::string& name, ggml_type type, int64_t ne0, int64_t ne1) {
        ggml_tensor* t = ne1 > 0 ? ggml_new_tensor_2d(ctx, type, ne0, ne1) : ggml_new_tensor_1d(ctx, type, ne0);
        ggml_set_name(t, name.c_str());
        if (ne1 > 0) {
            weights.fill(t, 1.0f / std::sqrt(static_cast<float>(ne0)));
        } else {
            Weights::ones(t);
        }
        gguf_add_tensor(out, t);
    };

    // The output projection is tied to the embeddings: half the file for the same behaviour.
    add("token_embd.weight", GGML_TYPE_F16, o.embd, nVocab);
    add("output_norm.weight", GGML_TYPE_F32, o.embd, 0);
    for (int l = 0; l < o.layers; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        add(p + "attn_norm.weight", GGML_TYPE_F32, o.embd, 0);
        add(p + "attn_q.weight", GGML_TYPE_F32, o.embd, o.embd);
        add(p + "attn_k.weight", GGML_TYPE_F32, o.embd, embdKv);
        add(p + "attn_v.weight", GGML_TYPE_F32, o.embd, embdKv);
        add(p + "attn_output.weight", GGML_TYPE_F32, o.embd, o.embd);
        add(p + "ffn_norm.weight", GGML_TYPE_F32, o.embd, 0);
        add(p + "ffn_gate.weight", GGML_TYPE_F32, o.embd, o.ff);
        add(p + "ffn_down.weight", GGML_TYPE_F32, o.ff, o.embd);
        add(p + "ffn_up.weight", GGML_TYPE_F32, o.embd, o.ff);
    }

    // Written beside the target and renamed, so an interrupted build leaves no half file.
    const std::string temp = o.out + ".partial";
    if (!gguf_write_to_file(out, temp.c_str(), false) || std::rename(temp.c_str(), o.out.c_str()) != 0) {
        std::fprintf(stderr, "make_test_model: cannot write %s\n", o.out.c_str());
        std::remove(temp.c_str());
        return 1;
    }
    gguf_free(out);
    ggml_free(ctx);
    return 0;
}
