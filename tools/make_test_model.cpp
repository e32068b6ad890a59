// Writes small GGUF models from the tokenizer of a vocabulary file that llama.cpp ships and
// deterministic weights from a seed. The tests load such models for real: tokenising,
// decoding and cache handling all run, fast. The same tool writes the benchmarks' model with
// the shapes of a real one, a file the library must refuse, LoRA adapters, and the phrase
// model, whose greedy continuation follows one sentence, and the English model, whose next
// token follows the word pairs of an English text.
//
//   make_test_model --vocab ggml-vocab-llama-bpe.gguf --out tiny.gguf [--seed N] [--name TEXT]
//                   [--family TEXT] [--arch llama|qwen2] [--type f32|f16|q8_0] [--layers N]
//                   [--embd N] [--heads N] [--kv-heads N] [--ff N] [--ctx N] [--kv key=value]...
//                   [--no-architecture] [--dump]
//                   [--phrase TEXT [--after TOKEN --alternative TEXT...]]
//                   [--english FILE_OR_FOLDER [--held-out FILE.json]]
//   make_test_model --adapter --out lora.gguf [--arch A] [--layers N] [--embd N] [--rank N] [--seed N]
//
// Tensor data is written one block of rows at a time after the header, so the tool's memory
// stays small even for a model of half a gigabyte.
//
// The phrase model. The attention and feed-forward output weights are zero, so the residual
// stream of every position is its own token's embedding and the logits depend on that token
// alone. Each distinct token of the phrase gets an embedding direction of its own (a unit
// vector on one dimension), and an untied output matrix points that direction at the next
// token of the phrase with a logit of 15, the last token at the end-of-text token. Every
// other output row has nothing on those dimensions, so its logit there is exactly 0: a lone
// successor's probability is about 0.95 in a vocabulary of 150 000 tokens. `--after` names
// one phrase token and `--alternative` (repeated, best first) other successors for it, each
// half a logit below the one before; every alternative gets a direction of its own too,
// pointing where the replaced successor pointed, so that "Hello there" goes on as "Hello
// world" does and each alternative is a whole word. The other weights are small and seeded.
//
// The English model. The same zero outputs of attention and feed-forward, so the logits
// depend on the last token alone: a bigram model of the text of `--english` (a file of
// quotations separated by lines of "%", as the fortune files are, or a folder of such files).
// The text is tokenized with the vocabulary's own tokenizer; the most frequent tokens (all
// dimensions of the embedding but a few) get a direction each, whose output column holds the
// smoothed log-probability of every token after it (Witten-Bell: the pair counts, mixed with
// the unigram by how many different tokens followed); every other token shares one
// direction whose column is the unigram log-probability. The shapes, types and vocabulary are
// the caller's, so a decode costs what it costs on a model of random weights. Every tenth
// quotation is held out of the counts and written to `--held-out` as {"quotations": [...]}.

#include <ggml.h>
#include <gguf.h>
#include <llama.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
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
    std::optional<std::string> phrase;
    std::optional<std::string> after;
    std::vector<std::string> alternatives;
    std::optional<std::string> english;
    std::optional<std::string> heldOut;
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
                 "       [--phrase TEXT [--after TOKEN --alternative TEXT...]]\n"
                 "       [--english FILE_OR_FOLDER [--held-out FILE.json]]\n"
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
        else if (arg == "--phrase")
            o.phrase = value();
        else if (arg == "--after") {
            if (o.after) usage("--after is given once");
            o.after = value();
        } else if (arg == "--alternative")
            o.alternatives.push_back(value());
        else if (arg == "--english")
            o.english = value();
        else if (arg == "--held-out")
            o.heldOut = value();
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
    if ((o.after || !o.alternatives.empty()) && !o.phrase) usage("--after and --alternative need --phrase");
    if (o.after.has_value() != !o.alternatives.empty()) usage("--after and --alternative come together");
    // Each further alternative stands half a logit lower; past eight the search, at most nine
    // wide, could not offer them all.
    if (o.alternatives.size() > 8) usage("at most 8 alternatives");
    if (o.phrase && o.adapter) usage("--phrase writes a model, not an adapter");
    if (o.english && (o.phrase || o.adapter)) usage("--english writes a model of its own");
    if (o.heldOut && !o.english) usage("--held-out needs --english");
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

// Sets chosen values of one row after the fill (the phrase model's directions).
using Shape = std::function<void(int64_t row, float* values)>;

struct Planned {
    ggml_tensor* tensor;
    Fill fill;
    float scale;
    Shape shape;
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
             float scale = 0.0f, Shape shape = {}) {
        ggml_tensor* t = ne1 > 0 ? ggml_new_tensor_2d(ctx_, type, ne0, ne1) : ggml_new_tensor_1d(ctx_, type, ne0);
        ggml_set_name(t, name.c_str());
        gguf_add_tensor(out, t);
        tensors_.push_back({t, fill, scale, std::move(shape)});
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
            if (p.shape) {
                for (int64_t r = 0; r < n; ++r) p.shape(first + r, rows.data() + r * perRow);
            }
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

// The tokenizer of the vocabulary file through llama.cpp itself, so that the phrase's tokens
// are the ones the engine will see.
class PhraseVocabulary {
public:
    explicit PhraseVocabulary(const std::string& path) {
        llama_log_set(
            [](ggml_log_level level, const char* text, void*) {
                if (level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
            },
            nullptr);
        llama_backend_init();
        llama_model_params params = llama_model_default_params();
        params.vocab_only = true;
        model_ = llama_model_load_from_file(path.c_str(), params);
        vocab_ = model_ ? llama_model_get_vocab(model_) : nullptr;
    }
    ~PhraseVocabulary() {
        if (model_) llama_model_free(model_);
        llama_backend_free();
    }
    PhraseVocabulary(const PhraseVocabulary&) = delete;
    PhraseVocabulary& operator=(const PhraseVocabulary&) = delete;

    bool loaded() const { return vocab_ != nullptr; }

    // Plain text: no start token, special-token texts stay text.
    std::vector<llama_token> tokenize(const std::string& text) const {
        const auto length = static_cast<int32_t>(text.size());
        std::vector<llama_token> tokens(text.size() + 1);
        int32_t n = llama_tokenize(vocab_, text.data(), length, tokens.data(), static_cast<int32_t>(tokens.size()),
                                   /*add_special=*/false, /*parse_special=*/false);
        if (n < 0) {
            tokens.resize(static_cast<std::size_t>(-n));
            n = llama_tokenize(vocab_, text.data(), length, tokens.data(), static_cast<int32_t>(tokens.size()), false,
                               false);
        }
        tokens.resize(static_cast<std::size_t>(std::max(n, 0)));
        return tokens;
    }

    std::string piece(llama_token token) const {
        char buffer[256];
        const int32_t n = llama_token_to_piece(vocab_, token, buffer, sizeof buffer, 0, true);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

    // The end-of-text token: the vocabulary's end of sequence, else its end of turn.
    llama_token endOfText() const {
        const llama_token eos = llama_vocab_eos(vocab_);
        return eos != LLAMA_TOKEN_NULL ? eos : llama_vocab_eot(vocab_);
    }

private:
    llama_model* model_ = nullptr;
    const llama_vocab* vocab_ = nullptr;
};

// What the phrase fixes in the weights: direction d is embedding dimension d and belongs to
// one token; its successors are (token, logit) pairs, best first.
struct PhraseDirection {
    llama_token token;
    std::vector<std::pair<llama_token, float>> successors;
};

constexpr float kSuccessorLogit = 15.0f;
constexpr float kAlternativeStep = 0.5f;

void refuse(const std::string& why) { std::fprintf(stderr, "make_test_model: %s\n", why.c_str()); }

// The directions of the phrase and its alternatives, or none (with the reason printed) for a
// phrase the model cannot follow.
std::optional<std::vector<PhraseDirection>> planPhrase(const Options& o, int64_t nVocab) {
    const PhraseVocabulary vocabulary(o.vocab);
    if (!vocabulary.loaded()) {
        refuse("llama.cpp cannot load the vocabulary of " + o.vocab);
        return std::nullopt;
    }
    const auto quoted = [&](llama_token t) { return "\"" + vocabulary.piece(t) + "\""; };
    const llama_token end = vocabulary.endOfText();
    if (end == LLAMA_TOKEN_NULL || end >= nVocab) {
        refuse("the vocabulary has no end-of-text token");
        return std::nullopt;
    }
    const std::vector<llama_token> tokens = vocabulary.tokenize(*o.phrase);
    if (tokens.empty()) {
        refuse("the phrase has no tokens");
        return std::nullopt;
    }
    std::vector<PhraseDirection> directions;
    std::unordered_map<llama_token, std::size_t> position;  // token: its direction
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // A repeated token would need two successors; greedy decoding could follow only one.
        if (!position.emplace(tokens[i], i).second) {
            refuse("the phrase repeats the token " + quoted(tokens[i]) + " (tokens " +
                   std::to_string(position[tokens[i]] + 1) + " and " + std::to_string(i + 1) + ")");
            return std::nullopt;
        }
        const llama_token next = i + 1 < tokens.size() ? tokens[i + 1] : end;
        directions.push_back({tokens[i], {{next, kSuccessorLogit}}});
    }

    if (o.after) {
        const std::vector<llama_token> named = vocabulary.tokenize(*o.after);
        const auto found = named.size() == 1 ? position.find(named[0]) : position.end();
        if (found == position.end()) {
            refuse("--after names no single token of the phrase");
            return std::nullopt;
        }
        const std::size_t at = found->second;
        const llama_token replaced = directions[at].successors.front().first;
        // Where the replaced successor leads, each alternative leads too.
        const auto rest = position.find(replaced);
        const llama_token onward = rest != position.end() ? directions[rest->second].successors.front().first : end;
        float logit = kSuccessorLogit;
        for (const std::string& text : o.alternatives) {
            const std::vector<llama_token> alternative = vocabulary.tokenize(text);
            if (alternative.size() != 1) {
                refuse("the alternative \"" + text + "\" is " + std::to_string(alternative.size()) +
                       " tokens, not one");
                return std::nullopt;
            }
            const llama_token t = alternative[0];
            if (position.count(t) != 0) {
                refuse("the alternative " + quoted(t) + " is already a token of the phrase or an alternative");
                return std::nullopt;
            }
            logit -= kAlternativeStep;
            directions[at].successors.emplace_back(t, logit);
            position.emplace(t, directions.size());
            directions.push_back({t, {{onward, kSuccessorLogit}}});
        }
    }
    if (directions.size() > static_cast<std::size_t>(o.embd)) {
        refuse("the phrase and its alternatives need " + std::to_string(directions.size()) +
               " embedding dimensions; --embd is " + std::to_string(o.embd));
        return std::nullopt;
    }
    return directions;
}

// ---- the English model ---------------------------------------------------------------------

// The dimensions left without a token of their own: the shared direction of the rare tokens and
// a few spare.
constexpr int kReservedDimensions = 8;
// Add-k smoothing of the unigram: unseen tokens keep a trace of probability and no more.
constexpr double kUnigramPseudoCount = 0.01;

// The quotations of a fortune file: the texts between lines of "%", without trailing blanks.
std::vector<std::string> quotationsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> quotations;
    std::string current;
    std::string line;
    const auto flush = [&] {
        while (!current.empty() && (current.back() == '\n' || current.back() == ' ' || current.back() == '\t'))
            current.pop_back();
        if (!current.empty()) quotations.push_back(current);
        current.clear();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "%") {
            flush();
            continue;
        }
        current += line;
        current += '\n';
    }
    flush();
    return quotations;
}

// A file, or every file of a folder whose name has no dot (the fortune files, not their
// indexes), in name order.
std::vector<std::string> corpusQuotations(const std::string& path) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file(ec) && name.find('.') == std::string::npos) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
    } else {
        files.emplace_back(path);
    }
    std::vector<std::string> quotations;
    for (const auto& file : files) {
        std::vector<std::string> more = quotationsOf(file);
        quotations.insert(quotations.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return quotations;
}

// What the English text fixes in the weights.
struct EnglishPlan {
    std::unordered_map<int64_t, int64_t> dimensionOf;  // token: its direction; the rest: fallback
    int64_t fallback = 0;                              // the rare tokens' shared direction
    std::vector<float> unigramLog;                     // per token: log P(v)
    std::vector<double> unigram;                       // per token: P(v)
    std::vector<double> keep;                          // per direction: the unigram's weight
    // Per token v: (direction d, the pair probability's weighted share c(t_d, v) / c(t_d)).
    std::vector<std::vector<std::pair<int32_t, float>>> incoming;
};

std::optional<EnglishPlan> planEnglish(const Options& o, int64_t nVocab) {
    const PhraseVocabulary vocabulary(o.vocab);
    if (!vocabulary.loaded()) {
        refuse("llama.cpp cannot load the vocabulary of " + o.vocab);
        return std::nullopt;
    }
    const std::vector<std::string> quotations = corpusQuotations(*o.english);
    if (quotations.size() < 10) {
        refuse("the English text " + *o.english + " has " + std::to_string(quotations.size()) +
               " quotations, not at least 10");
        return std::nullopt;
    }
    std::vector<std::string> heldOut;
    std::vector<std::uint64_t> unigramCount(static_cast<std::size_t>(nVocab), 0);
    std::unordered_map<std::uint64_t, std::uint32_t> pairCount;  // (t << 32 | v)
    std::uint64_t total = 0;
    for (std::size_t q = 0; q < quotations.size(); ++q) {
        if (q % 10 == 9) {
            heldOut.push_back(quotations[q]);
            continue;
        }
        const std::vector<llama_token> tokens = vocabulary.tokenize(quotations[q]);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i] < 0 || tokens[i] >= nVocab) continue;
            unigramCount[static_cast<std::size_t>(tokens[i])] += 1;
            total += 1;
            if (i + 1 < tokens.size() && tokens[i + 1] >= 0 && tokens[i + 1] < nVocab)
                pairCount[(static_cast<std::uint64_t>(tokens[i]) << 32) | static_cast<std::uint32_t>(tokens[i + 1])] +=
                    1;
        }
    }
    EnglishPlan plan;
    const double denominator = static_cast<double>(total) + kUnigramPseudoCount * static_cast<double>(nVocab);
    plan.unigram.resize(static_cast<std::size_t>(nVocab));
    plan.unigramLog.resize(static_cast<std::size_t>(nVocab));
    for (int64_t v = 0; v < nVocab; ++v) {
        const double p =
            (static_cast<double>(unigramCount[static_cast<std::size_t>(v)]) + kUnigramPseudoCount) / denominator;
        plan.unigram[static_cast<std::size_t>(v)] = p;
        plan.unigramLog[static_cast<std::size_t>(v)] = static_cast<float>(std::log(p));
    }
    // The most frequent tokens, ties by id, one direction each.
    std::vector<int64_t> order(static_cast<std::size_t>(nVocab));
    for (int64_t v = 0; v < nVocab; ++v) order[static_cast<std::size_t>(v)] = v;
    std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) {
        return unigramCount[static_cast<std::size_t>(a)] > unigramCount[static_cast<std::size_t>(b)];
    });
    const int64_t directions = o.embd - kReservedDimensions;
    for (int64_t d = 0;
         d < directions && unigramCount[static_cast<std::size_t>(order[static_cast<std::size_t>(d)])] > 0; ++d)
        plan.dimensionOf[order[static_cast<std::size_t>(d)]] = d;
    plan.fallback = static_cast<int64_t>(plan.dimensionOf.size());
    // Witten-Bell: a token followed by many different ones leans more on the unigram.
    std::vector<std::uint64_t> followers(plan.dimensionOf.size(), 0);
    std::vector<std::uint64_t> distinct(plan.dimensionOf.size(), 0);
    for (const auto& [pair, count] : pairCount) {
        const auto found = plan.dimensionOf.find(static_cast<int64_t>(pair >> 32));
        if (found == plan.dimensionOf.end()) continue;
        followers[static_cast<std::size_t>(found->second)] += count;
        distinct[static_cast<std::size_t>(found->second)] += 1;
    }
    plan.keep.resize(plan.dimensionOf.size(), 1.0);
    for (std::size_t d = 0; d < plan.keep.size(); ++d) {
        if (followers[d] > 0)
            plan.keep[d] = static_cast<double>(distinct[d]) / static_cast<double>(followers[d] + distinct[d]);
    }
    plan.incoming.resize(static_cast<std::size_t>(nVocab));
    for (const auto& [pair, count] : pairCount) {
        const auto found = plan.dimensionOf.find(static_cast<int64_t>(pair >> 32));
        if (found == plan.dimensionOf.end()) continue;
        const auto d = static_cast<std::size_t>(found->second);
        const double share = (1.0 - plan.keep[d]) * count / static_cast<double>(followers[d]);
        plan.incoming[static_cast<std::size_t>(pair & 0xFFFFFFFFu)].emplace_back(static_cast<int32_t>(d),
                                                                                 static_cast<float>(share));
    }
    if (o.heldOut) {
        const nlohmann::json out = {{"quotations", heldOut}};
        std::ofstream file(*o.heldOut, std::ios::binary | std::ios::trunc);
        file << out.dump(1) << '\n';
        if (!file) {
            refuse("cannot write " + *o.heldOut);
            return std::nullopt;
        }
    }
    std::fprintf(stderr, "make_test_model: %zu quotations (%zu held out), %llu tokens, %zu directions\n",
                 quotations.size(), heldOut.size(), static_cast<unsigned long long>(total), plan.dimensionOf.size());
    return plan;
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
    std::optional<std::vector<PhraseDirection>> directions;
    if (o.phrase) {
        directions = planPhrase(o, nVocab);
        if (!directions) {
            gguf_free(vocab);
            return 1;
        }
    }

    std::optional<EnglishPlan> english;
    if (o.english) {
        english = planEnglish(o, nVocab);
        if (!english) {
            gguf_free(vocab);
            return 1;
        }
    }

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
    const float epsilon = o.arch == "qwen2" ? 1e-6f : 1e-5f;
    gguf_set_val_f32(out, (a + "attention.layer_norm_rms_epsilon").c_str(), epsilon);
    u32("vocab_size", static_cast<int>(nVocab));
    for (const auto& [key, value] : o.kv) gguf_set_val_str(out, key.c_str(), value.c_str());

    const int64_t embdKv = static_cast<int64_t>(headDim) * o.kvHeads;
    const bool biases = o.arch == "qwen2";
    const ggml_type embdType = matrixType(o, GGML_TYPE_F16);
    const ggml_type layerType = matrixType(o, GGML_TYPE_F32);
    auto scale = [](int64_t fanIn) { return 1.0f / std::sqrt(static_cast<float>(fanIn)); };

    Plan plan(static_cast<std::size_t>(o.layers) * 16 + 16);
    // The phrase model's residual stream is the embedding alone: nothing is added after the
    // attention or the feed-forward block.
    const Fill blockOutput = directions || english ? Fill::zeros : Fill::normal;
    // A unit vector leaves the final norm as 1 / sqrt(1/embd + epsilon) on its dimension.
    const float unitAfterNorm = 1.0f / std::sqrt(1.0f / static_cast<float>(o.embd) + epsilon);
    if (english) {
        const EnglishPlan* bigrams = &*english;
        plan.add(out, "token_embd.weight", embdType, o.embd, nVocab, Fill::zeros, 0.0f,
                 [bigrams](int64_t row, float* values) {
                     const auto found = bigrams->dimensionOf.find(row);
                     values[found == bigrams->dimensionOf.end() ? bigrams->fallback : found->second] = 1.0f;
                 });
        plan.add(
            out, "output.weight", embdType, o.embd, nVocab, Fill::zeros, 0.0f,
            [bigrams, unitAfterNorm](int64_t row, float* values) {
                const auto v = static_cast<std::size_t>(row);
                const double unigram = bigrams->unigram[v];
                for (int64_t d = 0; d < bigrams->fallback; ++d)
                    values[d] = static_cast<float>(std::log(bigrams->keep[static_cast<std::size_t>(d)] * unigram)) /
                                unitAfterNorm;
                for (const auto& [d, share] : bigrams->incoming[v])
                    values[d] =
                        static_cast<float>(std::log(bigrams->keep[static_cast<std::size_t>(d)] * unigram + share)) /
                        unitAfterNorm;
                values[bigrams->fallback] = bigrams->unigramLog[v] / unitAfterNorm;
            });
    } else if (!directions) {
        // The output projection is tied to the embeddings: half the file for the same behaviour.
        plan.add(out, "token_embd.weight", embdType, o.embd, nVocab, Fill::normal, scale(o.embd));
    } else {
        std::unordered_map<int64_t, int64_t> dimensionOf;                              // token: its direction
        std::unordered_map<int64_t, std::vector<std::pair<int64_t, float>>> pointers;  // row: (dimension, weight)
        for (std::size_t d = 0; d < directions->size(); ++d) {
            const PhraseDirection& direction = (*directions)[d];
            dimensionOf[direction.token] = static_cast<int64_t>(d);
            for (const auto& [successor, logit] : direction.successors)
                pointers[successor].emplace_back(static_cast<int64_t>(d), logit / unitAfterNorm);
        }
        const auto used = static_cast<int64_t>(directions->size());
        plan.add(out, "token_embd.weight", embdType, o.embd, nVocab, Fill::normal, scale(o.embd),
                 [dimensionOf, embd = o.embd](int64_t row, float* values) {
                     const auto found = dimensionOf.find(row);
                     if (found == dimensionOf.end()) return;
                     std::fill(values, values + embd, 0.0f);
                     values[found->second] = 1.0f;
                 });
        plan.add(out, "output.weight", embdType, o.embd, nVocab, Fill::normal, scale(o.embd),
                 [pointers, used](int64_t row, float* values) {
                     std::fill(values, values + used, 0.0f);
                     const auto found = pointers.find(row);
                     if (found == pointers.end()) return;
                     for (const auto& [dimension, weight] : found->second) values[dimension] = weight;
                 });
    }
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
        plan.add(out, p + "attn_output.weight", layerType, o.embd, o.embd, blockOutput, scale(o.embd));
        plan.add(out, p + "ffn_norm.weight", GGML_TYPE_F32, o.embd, 0, Fill::ones);
        plan.add(out, p + "ffn_gate.weight", layerType, o.embd, o.ff, Fill::normal, scale(o.embd));
        plan.add(out, p + "ffn_down.weight", layerType, o.ff, o.embd, blockOutput, scale(o.ff));
        plan.add(out, p + "ffn_up.weight", layerType, o.embd, o.ff, Fill::normal, scale(o.embd));
    }

    const int status = writeFile(o, out, plan);
    gguf_free(out);
    return status;
}
