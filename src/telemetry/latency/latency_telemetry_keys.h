// The names the latency telemetry chose: the envelope's wire keys, the daily report's attribute
// and bucket-member names, its acceptance event, the store's file name and the collection
// setting. Stored or sent: never change one once it has shipped.
#pragma once

#include <string_view>

#include "foundation/outside_input.h"

namespace quillet::LatencyTelemetry {

struct Keys {
    // Bool, default on: whether latency figures are collected at all.
    static constexpr std::string_view collectionEnabled = "LatencyTelemetry_collectionEnabled";

    static constexpr OutsideInputKey outsideInput[] = {
        {collectionEnabled, OutsideInput::refused},  // consent
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }

    // The encrypted store beside the other files of the application.
    static constexpr std::string_view storeFileName = "latencyTelemetry.bin";

    // The daily report of the acceptance family goes under a name of its own.
    static constexpr std::string_view dailyEvent = "Completion.LatencyDaily";
    static constexpr std::string_view acceptanceDailyEvent = "Completion.AcceptanceDaily";

    // The envelope's fields in the store and the report.
    struct Wire {
        static constexpr std::string_view chip = "c";
        static constexpr std::string_view ramTier = "r";
        static constexpr std::string_view model = "m";
        static constexpr std::string_view modelFamily = "mf";
        static constexpr std::string_view adapter = "ad";
        static constexpr std::string_view enhanced = "e";
        static constexpr std::string_view enhanceWeight = "ew";
        static constexpr std::string_view preload = "p";
        static constexpr std::string_view flags = "f";
        static constexpr std::string_view arms = "ar";
        static constexpr std::string_view armsPartial = "ap";
        static constexpr std::string_view flagsRev = "fr";
        static constexpr std::string_view serverFlags = "sf";
        static constexpr std::string_view settings = "s";
        static constexpr std::string_view screenshotCtx = "sc";
        static constexpr std::string_view maxCompletionLen = "ml";
        static constexpr std::string_view personalization = "pz";
        static constexpr std::string_view prevInputsBudget = "pb";
        static constexpr std::string_view minExtra = "mx";
        static constexpr std::string_view budgetStep = "bs";
        static constexpr std::string_view fieldMode = "fm";
        static constexpr std::string_view lowPowerMode = "lp";
    };

    // The five feature switches of the envelope's flags.
    struct Flag {
        static constexpr std::string_view engineSwitch = "chunkRegroup";
        static constexpr std::string_view engineSecondSwitch = "contentIndex";
        static constexpr std::string_view boosterSwitch = "keepUnaccepted";
        static constexpr std::string_view cycleSwitch = "langRecheck";
        static constexpr std::string_view promptSwitch = "splitPrompt";
    };

    // The entries of the envelope's settings snapshot.
    struct Setting {
        static constexpr std::string_view personalization = "personalization";
        static constexpr std::string_view previousInputs = "prevInputs";
        static constexpr std::string_view statusItem = "statusItem";
        static constexpr std::string_view statusItemWordCount = "statusItemWordCount";
        static constexpr std::string_view emoji = "emoji";
        static constexpr std::string_view wordAlternatives = "wordAlternatives";
        static constexpr std::string_view pasteboardContext = "pasteboardContext";
        static constexpr std::string_view completionsByDefault = "completionsByDefault";
        static constexpr std::string_view midLineCompletions = "midLine";
        static constexpr std::string_view autoActivationOnBattery = "autoActivationOnBattery";
    };

    // The attributes of one daily event.
    struct Report {
        static constexpr std::string_view version = "v";
        static constexpr std::string_view schema = "sv";
        static constexpr std::string_view day = "day";
        static constexpr std::string_view zoneOffsetMinutes = "tz";
        static constexpr std::string_view configHash = "cfg";
        static constexpr std::string_view envelope = "env";
        static constexpr std::string_view family = "fam";
        static constexpr std::string_view buckets = "buckets";
        static constexpr std::string_view overflow = "overflow";
    };

    // The members of one bucket object of the report.
    struct BucketMember {
        static constexpr std::string_view key = "k";
        static constexpr std::string_view histograms = "h";
        static constexpr std::string_view sums = "s";
        static constexpr std::string_view counters = "c";
    };
};

}  // namespace quillet::LatencyTelemetry
