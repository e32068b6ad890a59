/*
 * Checks the llama-server wrapper without a running server: the command line built from the
 * options, the parsing of a completion answer, and the error for an executable that does not
 * exist. The first two tests pass literal values to functions that need no process, port or model.
 * The last one goes through start and reads the message it throws.
 */
#include "support/llama_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillet::bench {
namespace {

// The value after a flag on the command line, empty when the flag is absent.
std::string valueOf(const std::vector<std::string>& args, const std::string& flag) {
    const auto at = std::find(args.begin(), args.end(), flag);
    // A flag standing last, with no value behind it, gives the empty string too, so the end is
    // never dereferenced.
    return at == args.end() || at + 1 == args.end() ? "" : *(at + 1);
}

TEST(LlamaServer, CommandLineHasOneLoopbackSlotWithCacheReuse) {
    LlamaServer::Options options;
    options.executable = "/opt/llama-server";
    options.model = "/models/m.gguf";
    options.threads = 8;
    options.contextSize = 2480;
    options.flashAttention = "auto";
    const auto args = LlamaServer::commandLine(options, 40123);
    EXPECT_EQ(args.front(), "/opt/llama-server");
    EXPECT_EQ(valueOf(args, "--host"), "127.0.0.1");
    EXPECT_EQ(valueOf(args, "--port"), "40123");
    EXPECT_EQ(valueOf(args, "--parallel"), "1");
    // cacheReuse is not set above, so this is the default from Options.
    EXPECT_EQ(valueOf(args, "--cache-reuse"), "256");
    EXPECT_EQ(valueOf(args, "--threads"), "8");
    EXPECT_EQ(valueOf(args, "--threads-batch"), "8");
    EXPECT_EQ(valueOf(args, "--cache-type-k"), "f16");
    EXPECT_EQ(valueOf(args, "--cache-type-v"), "f16");
    EXPECT_EQ(valueOf(args, "--flash-attn"), "auto");
    EXPECT_EQ(valueOf(args, "--ctx-size"), "2480");
    // The flag takes no value, so it is counted; 1 also rules out a duplicate.
    EXPECT_EQ(std::count(args.begin(), args.end(), "--no-repack"), 1) << "the weights as the engine loads them";
    // Sizes left at 0 keep the server's own defaults.
    EXPECT_EQ(std::count(args.begin(), args.end(), "--batch-size"), 0);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--ubatch-size"), 0);
}

TEST(LlamaServer, CompletionAnswerGivesTheServersTokenCounts) {
    const auto completion = parseCompletionAnswer(
        R"({"content": " and the", "tokens_cached": 1210, "timings": {"cache_n": 1205, "prompt_n": 3,
            "prompt_ms": 20.5, "predicted_n": 4, "predicted_ms": 60.1}})");
    EXPECT_EQ(completion.content, " and the");
    EXPECT_EQ(completion.promptTokensProcessed, 3);
    // The two cached counts differ on purpose: reading the top-level tokens_cached would give 1210
    // and fail here.
    EXPECT_EQ(completion.promptTokensCached, 1205);
    EXPECT_EQ(completion.predictedTokens, 4);
    EXPECT_DOUBLE_EQ(completion.promptMs + completion.predictedMs, 80.6);

    // In turn: empty, not JSON, no timings, no content, and a server error object.
    for (const char* answer : {"", "<html>busy</html>", R"({"content": "x"})", R"({"timings": {}})",
                               R"({"error": {"code": 500, "message": "x"}})"}) {
        SCOPED_TRACE(answer);
        EXPECT_THROW(parseCompletionAnswer(answer), LlamaServerError);
    }
}

TEST(LlamaServer, AMissingExecutableSaysHowToBuildIt) {
    LlamaServer::Options options;
    options.executable = "/nonexistent/bench-tools/bin/llama-server";
    try {
        LlamaServer::start(options);
        FAIL() << "started a missing executable";
    } catch (const LlamaServerError& e) {
        EXPECT_NE(std::string(e.what()).find("scripts/bootstrap --bench-tools"), std::string::npos);
    }
}

}  // namespace
}  // namespace quillet::bench
