// The texts of the prompt templates, in one table. The chat markers are the exact
// control-token texts of each family's published chat template, so that tokenising with
// special-token parsing turns them into the model's control tokens; the rest is ours.
#pragma once

#include <string_view>

namespace quillet {

struct PromptTemplateTexts {
    // Shared by every set.
    static constexpr std::string_view basePromptPrefix =
        "You are an inline writing assistant. Continue the user's text from exactly where it stops, in the same "
        "language, voice and style. Use the context below only to inform the continuation.";
    static constexpr std::string_view completionInstructions =
        "\nReply with the continuation only: no quotes, no explanations, nothing repeated from before the caret.";
    static constexpr std::string_view completionTail = "My writing:\n\n";
    static constexpr std::string_view splitCompletionTail = "The part of my writing I am currently typing:\n\n";

    // The default set's completion starts.
    static constexpr std::string_view defaultCompletionPromptStart = "\n\nMy writing:\n\n";
    static constexpr std::string_view defaultSplitCompletionPromptStart =
        "\n\nThe part of my writing I am currently typing:\n\n";

    // Section headings of the default wrapping.
    static constexpr std::string_view screenshotHeading = "\n\nText visible on screen around the field:\n\n";
    static constexpr std::string_view previousUserInputsHeading = "\n\nThings I wrote earlier:\n\n";
    static constexpr std::string_view pasteboardHeading = "\n\nText I copied recently:\n\n";
    static constexpr std::string_view afterCursorHeading = "\n\nText that follows the part I am typing:\n\n";
    static constexpr std::string_view farBeforeCursorHeading = "\n\nEarlier in the same text:\n\n";
    static constexpr std::string_view nearAfterCursorHeading = "\n\nRight after the caret:\n\n";

    static constexpr std::string_view osLanguagesPrefix = "Operating system languages and locales: ";

    // ChatML (Qwen 2 and 2.5, SmolLM, Dolphin, Tulu).
    static constexpr std::string_view chatMLSystem = "<|im_start|>system\n";
    static constexpr std::string_view chatMLUserTurnSystem =
        "<|im_start|>system\nYou continue the user's writing.<|im_end|>\n";
    static constexpr std::string_view chatMLUserTurnUser = "<|im_start|>user\n";
    static constexpr std::string_view chatMLAssistantOpener = "<|im_end|>\n<|im_start|>assistant\n";

    // Qwen 3: the ChatML system marker with thinking switched off, and an empty thought.
    static constexpr std::string_view qwen3NoThink = "/no_think\n";
    static constexpr std::string_view qwen3AssistantOpener =
        "<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n";

    // Gemma has no system role: the instructions open the user turn.
    static constexpr std::string_view gemmaSystem = "<start_of_turn>user\n";
    static constexpr std::string_view gemmaOpener = "<end_of_turn>\n<start_of_turn>model\n";

    // Llama 3 (the tokenizer adds the begin-of-text token).
    static constexpr std::string_view llama3System = "<|start_header_id|>system<|end_header_id|>\n\n";
    static constexpr std::string_view llama3Opener = "<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n";

    // Phi-4.
    static constexpr std::string_view phi4System = "<|system|>";
    static constexpr std::string_view phi4Opener = "<|end|><|assistant|>";
};

}  // namespace quillet
