// The names the completion statistics chose: the setting of the summary's bookkeeping and the
// attribute names of its events. Stored or sent: never change one once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct CompletionStatsKeys {
    // Text: the day key of the latest finished day whose daily records were reported.
    static constexpr std::string_view lastUploadedDayKey = "CompletionStatsRepository_lastUploadedDayKey";

    static constexpr OutsideInputKey outsideInput[] = {
        {lastUploadedDayKey, OutsideInput::refused},  // bookkeeping
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }

    // The events' attributes. The counts come twice: rounded to a power of two ("...Log2", a
    // double) and by the analytics count rounding (an integer).
    struct Attributes {
        static constexpr std::string_view day = "day";
        static constexpr std::string_view completionCountLog2 = "completionCountLog2";
        static constexpr std::string_view wordCountLog2 = "wordCountLog2";
        static constexpr std::string_view wordCountAboveThresholdLog2 = "wordCountAboveThresholdLog2";
        static constexpr std::string_view characterCountLog2 = "characterCountLog2";
        static constexpr std::string_view completionCount = "completionCount";
        static constexpr std::string_view wordCount = "wordCount";
        static constexpr std::string_view wordCountAboveThreshold = "wordCountAboveThreshold";
        static constexpr std::string_view characterCount = "characterCount";
        static constexpr std::string_view modelKey = "modelKey";
        static constexpr std::string_view adapter = "adapter";
        // The 30-day summary's own.
        static constexpr std::string_view activeDays = "activeDays";
        static constexpr std::string_view averageDailyWords = "averageDailyWords";
        static constexpr std::string_view medianDailyWords = "medianDailyWords";
        static constexpr std::string_view shortCompletionCount = "shortCompletionCount";
        static constexpr std::string_view shortWordCount = "shortWordCount";
        static constexpr std::string_view shortWordCountAboveThreshold = "shortWordCountAboveThreshold";
        static constexpr std::string_view shortCharacterCount = "shortCharacterCount";
        static constexpr std::string_view longCompletionCount = "longCompletionCount";
        static constexpr std::string_view longWordCount = "longWordCount";
        static constexpr std::string_view longWordCountAboveThreshold = "longWordCountAboveThreshold";
        static constexpr std::string_view longCharacterCount = "longCharacterCount";
        // The milestone's own.
        static constexpr std::string_view threshold = "threshold";
        static constexpr std::string_view milestoneCount = "milestoneCount";
    };
};

}  // namespace quillet
