// buildPrompt per keystroke on a realistic field: 6,900 characters of prose before the caret and
// 1,500 after it, a context with five earlier inputs, 2,000 characters of screen text and a short
// pasteboard text, built once as at focus. Then a trace of keystrokes (a character appended, a
// word finished, a word deleted) with warm caches, and the first keystroke after the caret moved
// into an earlier sentence (a new caret position every iteration).
//
// Against what a keystroke costs anyway: one single-token llama_decode on the bench model after a
// prompt of the same length; and against the naive alternative, tokenising the whole prompt text
// with llama_tokenize at every keystroke.
//
// The model is the generated one with the shapes of a 0.5-billion-parameter Qwen 2.5
// (QUILLET_BENCH_MODEL=FILE.gguf for a real model).

#include <llama.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fieldcontext/cursor_attributes.h"
#include "foundation/locked.h"
#include "prompt/prompt_coordinator.h"
#include "prompt/section_assembly.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;
using Tokens = std::vector<std::int32_t>;

// Runs four timed loops over one shared fixture, which is built by whichever loop asks for it
// first. The fixture loads the model, makes the coordinator, assembles a field context, derives
// two lists of caret states and builds one prompt to learn its token length. That length sizes a
// separate llama.cpp context, filled with arbitrary tokens, on which the one-token decode runs.
// Both prompt loops send their caret states through the same coordinator, so whatever it keeps
// between calls carries over from one to the other. The summary then divides the reported times by
// one another.
constexpr std::size_t kBeforeCharacters = 6900;
constexpr std::size_t kAfterCharacters = 1500;

const std::string kEarlierInputs[] = {
    "Thanks for the update, I will look at the revised plans tonight and send my notes tomorrow.",
    "Could we move the meeting to Thursday? Tuesday clashes with the budget review.",
    "The volunteers asked whether the reading room will stay open during the works.",
    "I agree with Maria: the second staircase can go if the fire officer signs it off in writing.",
    "Please send the minutes to the whole committee, not only to the chair.",
};

// The nine lines repeat until the text holds at least 2,000 characters, and the cut then makes the
// length exact, usually in the middle of a line. The divisor 9 must equal the number of lines: a
// larger one would index past the array, a smaller one would drop lines.
std::string screenText() {
    std::string text;
    const std::string lines[] = {"File",
                                 "Edit",
                                 "View",
                                 "Inbox (12)",
                                 "Reply",
                                 "Forward",
                                 "Maria Lindqvist: Library wing, revised estimate and the next meeting",
                                 "The architects took out the second staircase, which saves a little over a tenth.",
                                 "The reading room keeps its two exits on the ground floor."};
    for (int i = 0; text.size() < 2000; ++i) text += lines[i % 9] + "\n";
    return text.substr(0, 2000);
}

// The fixed opening is 27 characters long, which is why 27 is taken off the rest: 27 + 1,473 =
// 1,500. Asking for 100 characters more than the constant leaves the cut something to trim.
std::string afterText() {
    std::string text = bench::documentHead(kAfterCharacters + 100);
    return " and agreed to meet again. " + text.substr(0, kAfterCharacters - 27);
}

using bench::benchThreads;

struct Setup {
    // The order of these steps matters. The coordinator needs the tokenizer, the context needs
    // both, the caret states need the two texts, and the decode context needs the length of a
    // prompt that has really been built. A failure aborts at once, since no row could be measured
    // without these parts.
    Setup() : vocabulary("prompt-build-bench") {
        model = bench::loadModelFile(bench::benchModelPath());
        if (!model) std::abort();
        tokenizer = std::make_unique<Tokenizer>(model);
        coordinator = PromptCoordinator::make(*tokenizer, std::nullopt, std::nullopt, {});
        context = makeContext();
        // The caret text ends in a space after an unfinished sentence, so the first typed letter
        // starts a new word there.
        before = bench::documentHead(kBeforeCharacters).substr(0, kBeforeCharacters - 16) + "We hope the plan ";
        after = afterText();
        keystrokes = makeKeystrokes();
        caretMoves = makeCaretMoves();
        promptText = contextText();
        const auto built = build(keystrokes.front());
        if (!built) std::abort();
        promptLength = static_cast<int>(built->promptTokens.size());
        prepareDecode();
    }
    // The batch and the decode context are freed by hand because they are raw llama.cpp objects,
    // and the context has to go before the model it was made from. The vocabulary setup, declared
    // first, is destroyed after all other members.
    ~Setup() {
        llama_batch_free(batch);
        llama_free(decodeContext);
        tokenizer.reset();
        model.reset();
    }

    // The context as the field's start builds it: the general context, the four sections under
    // their budgets, one after the other behind the prompt prefix.
    PromptCoordinator::Context makeContext() {
        PromptCoordinator::Context c;
        c.appProperties.bundleIdentifier = "com.apple.mail";
        c.appProperties.name = "Mail";
        c.appProperties.osUsername = "Sam Okafor (sam)";
        c.appProperties.windowTitle = "Re: Library wing: revised estimate and the next meeting";
        c.appProperties.typingContext = "maria.lindqvist@example.org";
        c.previousUserInputs.assign(std::begin(kEarlierInputs), std::end(kEarlierInputs));
        c.screenshotText = screenText();
        c.date = Date::now();
        c.serverDefaults = PromptTemplates::Config::ServerDefaultsSnapshot::current();
        const PromptTemplates& t = coordinator.templates;
        // The general context is computed from the application properties and texts set above, so
        // those fields must be filled in before this call.
        const Tokens general = PromptCoordinator::generalContextOnly()(c, t, *tokenizer);

        const Tokens separator = tokenizer->tokenize("\n\n", false, false);
        std::vector<Tokens> examples;
        // This is the size of the inputs section if nothing has to be dropped: each example's
        // tokens plus one separator. An example of 20 tokens with a one-token separator adds 21.
        std::int64_t exampleTokens = 0;
        for (const auto& input : c.previousUserInputs) {
            examples.push_back(tokenizer->tokenize(input, false, false));
            exampleTokens += static_cast<std::int64_t>(examples.back().size() + separator.size());
        }
        // The packing callback runs inside the assembly below and gets this shared list to report
        // the lengths of the examples it kept. It is held by a shared pointer because the callback
        // captures by value, so the callback and this method still look at the same list.
        auto lengths = std::make_shared<Locked<std::vector<std::int64_t>>>();
        const auto wrap = [&](const PromptTemplates::Wrapping::Strings& s) {
            return std::pair{tokenizer->tokenize(s.before, false, true), tokenizer->tokenize(s.after, false, true)};
        };
        const auto [inputsHeading, inputsFooter] = wrap(t.wrapping.previousUserInputs);
        const auto [pasteHeading, pasteFooter] = wrap(t.wrapping.pasteboard);
        const auto [screenHeading, screenFooter] = wrap(t.wrapping.screenshot);
        Tokenizer* tok = tokenizer.get();
        // Each section carries its own cap: 560 for the earlier inputs, 100 for the pasteboard and
        // the configured maximum for the screen text. They also shrink differently: the inputs are
        // repacked whole by the callback for a given budget, the pasteboard is cut in tail mode
        // and the screen text in head mode.
        std::vector<PSD> sections;
        sections.push_back(PSD{PSID::previousUserInputs,
                               SectionContent::custom(exampleTokens,
                                                      [=](std::int64_t budget) {
                                                          return PromptCoordinator::packPreviousUserInputs(
                                                              budget, separator, examples, *lengths, *tok);
                                                      }),
                               inputsHeading, inputsFooter, 560, 1, SectionTruncation::prefix()});
        sections.push_back(PSD{
            PSID::pasteboard, SectionContent::tokens(tokenizer->tokenize("the revised estimate", false, false)),
            pasteHeading, pasteFooter, 100, 1, SectionTruncation::hard(TokenizerProtocol::HardTruncationMode::tail)});
        sections.push_back(PSD{PSID::screenshot,
                               SectionContent::tokens(tokenizer->tokenize(
                                   PromptCoordinator::normalizeContextText(*c.screenshotText), false, false)),
                               screenHeading, screenFooter, c.serverDefaults.maxScreenshotTokens, 1,
                               SectionTruncation::hard(TokenizerProtocol::HardTruncationMode::head)});
        // The overall budget is 200 above the three caps together: 300 + 560 = 860 against 560 +
        // 100 = 660, with the screen maximum on both sides. The sections are moved in, so from
        // here on their tokens are read from the assembled result.
        const PAO assembled =
            PAO::assemble(std::move(sections), *tokenizer, c.serverDefaults.maxScreenshotTokens + 300 + 560, 0);
        c.previousUserInputsTokens = PAO::sectionTokens(PSID::previousUserInputs, assembled.sections);
        c.pasteboardTokens = PAO::sectionTokens(PSID::pasteboard, assembled.sections);
        c.screenshotTokens = PAO::sectionTokens(PSID::screenshot, assembled.sections);
        // The lengths describe how the inputs section divides into heading, examples and footer.
        // They are filled in when the section survived the assembly; otherwise they keep their
        // defaults, so that no heading is described that the prompt does not contain. The list is
        // read here, after the assembly, because the callback has to have run.
        if (!c.previousUserInputsTokens.empty()) {
            c.previousUserInputsHeadingLength = static_cast<std::int64_t>(inputsHeading.size());
            c.previousUserInputExampleLengths = lengths->value();
            c.previousUserInputsFooterLength = static_cast<std::int64_t>(inputsFooter.size());
        }
        c.phase1BudgetOutcomes = assembled.budgetOutcomes;
        c.promptPrefixLength = static_cast<std::int64_t>(coordinator.promptPrefix.size());
        c.generalContextLength = static_cast<std::int64_t>(general.size());
        // The order of the parts has to agree with the lengths recorded above. With a prefix of 30
        // tokens and a general context of 80, the general context fills positions 30 to 109 of the
        // full prompt and the earlier inputs start at 110. Going through pointers avoids copying
        // the five vectors just to append them.
        for (const Tokens* part :
             std::vector<const Tokens*>{&coordinator.promptPrefix, &general, &c.previousUserInputsTokens,
                                        &c.pasteboardTokens, &c.screenshotTokens}) {
            c.fullPrompt.insert(c.fullPrompt.end(), part->begin(), part->end());
        }
        return c;
    }

    // The texts the naive alternative tokenises along with the field's at every keystroke.
    std::string contextText() const {
        std::string text = coordinator.templates.promptPrefixText(std::nullopt);
        for (const auto& input : context.previousUserInputs) text += input + "\n\n";
        text += "the revised estimate\n\n" + PromptCoordinator::normalizeContextText(*context.screenshotText);
        return text;
    }

    // A word typed a character at a time and finished with a space, then deleted again.
    std::vector<CursorAttributes> makeKeystrokes() const {
        // Five words of 4, 2, 5, 6 and 6 letters give 23 states with a letter added, 5 with a
        // space added and 1 with the last word gone, 29 in all. For "be" the text ends in "will
        // b", then "will be", then "will be ". A loop that wraps round jumps from the deletion
        // back to the first letter.
        std::vector<CursorAttributes> states;
        const std::string words[] = {"will", "be", "ready", "before", "summer"};
        std::string typed = before;
        for (const auto& word : words) {
            for (std::size_t i = 1; i <= word.size(); ++i) states.push_back(caret(typed + word.substr(0, i)));
            typed += word + " ";
            states.push_back(caret(typed));
        }
        std::string deleted = typed.substr(0, typed.size() - std::string("summer ").size());
        states.push_back(caret(deleted));
        return states;
    }

    // Caret positions inside earlier sentences: after the first word of each line.
    std::vector<CursorAttributes> makeCaretMoves() const {
        // The search runs over both texts joined, but a position counts when its space still lies
        // before the original caret. The list must not end up empty, because the benchmark takes
        // an index modulo its size; so the text before the caret has to contain a line break with
        // a space behind it.
        std::vector<CursorAttributes> states;
        const std::string whole = before + after;
        for (std::size_t line = whole.find('\n'); line != std::string::npos && line + 8 < before.size();
             line = whole.find('\n', line + 1)) {
            const std::size_t space = whole.find(' ', line + 1);
            if (space == std::string::npos || space >= before.size()) continue;
            CursorAttributes attributes;
            attributes.textUpToCursorSanitized = whole.substr(0, space);
            // Everything from the new caret to the end of the field becomes the text after it:
            // what is left of the old text before the caret plus the 1,500 characters that already
            // followed. Prefix and remainder therefore add up to the same whole field for each
            // position.
            attributes.textAfterCursorSanitized = whole.substr(space, kAfterCharacters + (before.size() - space));
            states.push_back(std::move(attributes));
        }
        return states;
    }

    // The text after the caret is the same in each typing state, so consecutive builds differ just
    // in the text before it.
    CursorAttributes caret(std::string text) const {
        CursorAttributes attributes;
        attributes.textUpToCursorSanitized = std::move(text);
        attributes.textAfterCursorSanitized = after;
        return attributes;
    }

    // The counter is raised for each build, so two builds of the same caret state still carry
    // different generation numbers. An empty result means that no prompt was built, and callers
    // check for it.
    std::optional<PromptCoordinator::PAR> build(const CursorAttributes& attributes) {
        return coordinator.buildPrompt(context, attributes, *tokenizer, false, ++generation);
    }

    // A context holding a prompt of the built prompt's length, for the one-token decodes.
    void prepareDecode() {
        llama_context_params params = llama_context_default_params();
        // The 64 extra positions leave room for the token that the benchmark decodes behind the
        // prompt.
        params.n_ctx = static_cast<std::uint32_t>(promptLength + 64);
        params.n_batch = 512;
        params.n_ubatch = 512;
        params.n_threads = benchThreads();
        params.n_threads_batch = params.n_threads;
        decodeContext = llama_init_from_model(model->model(), params);
        if (!decodeContext) std::abort();
        batch = llama_batch_init(512, 0, 1);
        // The batch holds 512 tokens, so a longer prompt goes in slices: 1,300 tokens become 512,
        // 512 and 276. The token values, 1000 to 5999, are arbitrary, since the time of a decode
        // depends on the number of tokens and not on their meaning. Logits are requested for the
        // last position alone.
        for (int start = 0; start < promptLength; start += 512) {
            batch.n_tokens = 0;
            for (int p = start; p < std::min(promptLength, start + 512); ++p)
                add(1000 + p % 5000, p, p == promptLength - 1);
            if (llama_decode(decodeContext, batch) != 0) std::abort();
        }
    }
    // Appends one token to sequence 0. Callers set the token count to zero before they start a
    // batch and add at most the 512 tokens it was allocated for.
    void add(llama_token token, int position, bool logits) {
        const int i = batch.n_tokens++;
        batch.token[i] = token;
        batch.pos[i] = position;
        batch.n_seq_id[i] = 1;
        batch.seq_id[i][0] = 0;
        batch.logits[i] = logits;
    }

    bench::VocabularySetup vocabulary;  // the runtime and the home folder
    std::shared_ptr<Model> model;
    std::unique_ptr<Tokenizer> tokenizer;
    PromptCoordinator coordinator;
    PromptCoordinator::Context context;
    std::string before;
    std::string after;
    std::string promptText;
    std::vector<CursorAttributes> keystrokes;
    std::vector<CursorAttributes> caretMoves;
    int promptLength = 0;
    std::uint64_t generation = 0;
    llama_context* decodeContext = nullptr;
    llama_batch batch{};
};

// The static is constructed on the first call. Each benchmark calls this before its loop starts,
// so loading the model and assembling the context stay out of the measured time.
Setup& setup() {
    static Setup instance;
    return instance;
}

// "built" is divided by the iterations, so it reads 1 when each call gave a prompt. The other two
// are averages over the prompts that were built: 75 split layouts in 300 prompts show as 0.25. The
// lower bound of 1 prevents a division by zero when none was built.
void publish(benchmark::State& state, std::int64_t built, std::int64_t tokens, std::int64_t split) {
    const auto iterations = static_cast<double>(std::max<std::int64_t>(1, built));
    state.counters["built"] = benchmark::Counter(static_cast<double>(built), benchmark::Counter::kAvgIterations);
    state.counters["promptTokens"] = static_cast<double>(tokens) / iterations;
    state.counters["splitLayout"] = static_cast<double>(split) / iterations;
}

void BM_BuildPromptWarm(benchmark::State& state) {
    auto& s = setup();
    // Three passes over the 29 states run before timing starts, and again each time the library
    // calls this function to settle on an iteration count.
    for (int round = 0; round < 3; ++round) {
        for (const auto& k : s.keystrokes) s.build(k);  // warm caches
    }
    std::size_t i = 0;
    std::int64_t built = 0, tokens = 0, split = 0;
    for (auto _ : state) {
        const auto result = s.build(s.keystrokes[i++ % s.keystrokes.size()]);
        if (result) {
            ++built;
            tokens += static_cast<std::int64_t>(result->promptTokens.size());
            split += result->chunks.back().id.section == PCID::nearBeforeCursor ? 1 : 0;
        }
        benchmark::DoNotOptimize(result);
    }
    publish(state, built, tokens, split);
}

// The index advances by 37 modulo the number of positions: with 50 of them it goes 0, 37, 24, 11,
// 48. As 37 is prime, each position is visited before one repeats, unless the count is a multiple
// of 37.
void BM_BuildPromptAfterCaretMove(benchmark::State& state) {
    auto& s = setup();
    std::size_t i = 0;
    std::int64_t built = 0, tokens = 0, split = 0;
    for (auto _ : state) {
        // A stride through the positions, so that consecutive builds share no sentence split.
        const auto result = s.build(s.caretMoves[(i++ * 37) % s.caretMoves.size()]);
        if (result) {
            ++built;
            tokens += static_cast<std::int64_t>(result->promptTokens.size());
            split += result->chunks.back().id.section == PCID::nearBeforeCursor ? 1 : 0;
        }
        benchmark::DoNotOptimize(result);
    }
    publish(state, built, tokens, split);
}

// One new token after the prompt, as every keystroke decodes at the least; removed again.
void BM_SingleTokenDecode(benchmark::State& state) {
    auto& s = setup();
    int call = 0;
    for (auto _ : state) {
        s.batch.n_tokens = 0;
        s.add(2000 + call++ % 5000, s.promptLength, true);
        if (llama_decode(s.decodeContext, s.batch) != 0) state.SkipWithError("decode failed");
        // Reading the logits waits for the computation to finish, so a backend that works
        // asynchronously is timed in full. Index 0 is the single token of this batch.
        benchmark::DoNotOptimize(llama_get_logits_ith(s.decodeContext, 0));
        // Removing everything from the prompt's end onwards lets the next iteration decode at the
        // same position, with the same number of cached tokens. Without it the new token would
        // collide with the one already there.
        llama_memory_seq_rm(llama_get_memory(s.decodeContext), 0, s.promptLength, -1);
    }
    state.counters["promptTokens"] = s.promptLength;
}

// The naive way: the whole prompt's text tokenised at every keystroke.
void BM_LlamaTokenizeWholePrompt(benchmark::State& state) {
    auto& s = setup();
    // A token covers at least one byte, so a buffer as long as the text is large enough. The 400
    // spare entries take up the typed words, at most 28 characters, and a special token at the
    // start.
    std::vector<llama_token> tokens(s.promptText.size() + kBeforeCharacters + kAfterCharacters + 400);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& k = s.keystrokes[i++ % s.keystrokes.size()];
        // The text before the caret goes last, so that the prompt ends where the completion would
        // begin. Joining the strings is part of the measured time.
        const std::string text = s.promptText + k.textAfterCursorSanitized + k.textUpToCursorSanitized;
        benchmark::DoNotOptimize(llama_tokenize(s.model->vocab(), text.c_str(), static_cast<std::int32_t>(text.size()),
                                                tokens.data(), static_cast<std::int32_t>(tokens.size()), true, false));
    }
}

// The ratios above round small shares to 0.00: the same figures with the digits they need.
void printSummary(const std::map<std::string, bench::ReportedRun>& runs) {
    const auto seconds = [&](const char* name) {
        const auto found = runs.find(name);
        return found == runs.end() ? 0.0 : found->second.seconds;
    };
    const double warm = seconds("BM_BuildPromptWarm");
    const double moved = seconds("BM_BuildPromptAfterCaretMove");
    const double decode = seconds("BM_SingleTokenDecode");
    const double naive = seconds("BM_LlamaTokenizeWholePrompt");
    // A row left out by a filter counts as 0 seconds, and then nothing is printed. Besides
    // avoiding a division by zero, this keeps the setup call below from loading the model just for
    // the summary.
    if (warm <= 0 || moved <= 0 || decode <= 0 || naive <= 0) return;
    std::printf("\nbuildPrompt per keystroke (%d prompt tokens):\n", setup().promptLength);
    // With 200 us for a build and 60 ms for a decode the ratio prints as 0.0033, which two
    // decimals would lose.
    std::printf(
        "  warm caches            %10.1f us  = %.4f x one-token llama_decode (%.1f us), %.3f x llama_tokenize "
        "of the whole prompt (%.1f us)\n",
        warm * 1e6, warm / decode, decode * 1e6, warm / naive, naive * 1e6);
    std::printf(
        "  after a caret move     %10.1f us  = %.4f x one-token llama_decode, %.3f x llama_tokenize of the whole "
        "prompt\n",
        moved * 1e6, moved / decode, moved / naive);
}

BENCHMARK(BM_BuildPromptWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildPromptAfterCaretMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SingleTokenDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlamaTokenizeWholePrompt)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_BuildPromptWarm, BM_SingleTokenDecode);
QUILLET_BENCH_REFERENCE(BM_BuildPromptAfterCaretMove, BM_SingleTokenDecode);
QUILLET_BENCH_REFERENCE(BM_BuildPromptWarm, BM_LlamaTokenizeWholePrompt);
QUILLET_BENCH_REFERENCE(BM_BuildPromptAfterCaretMove, BM_LlamaTokenizeWholePrompt);
// The initialiser is there for its side effect: it registers the summary before main starts.
// Nothing reads the variable, hence the attribute.
[[maybe_unused]] const bool summaryRegistered = bench::addSummary(printSummary);

}  // namespace
