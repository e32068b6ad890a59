/*
 * Writes an envelope as a JSON object, reads it back, and derives the hash that identifies a
 * configuration. reportObject and fromJSON have to agree on keys and types, since the reader
 * refuses an object that lacks a required member. configHash hashes the text of reportObject, so a
 * field added, dropped or written differently there gives the same configuration another hash. The
 * helpers before them look up one member each and throw a DecodingError naming the key at fault.
 */
#include "telemetry/latency/latency_telemetry_envelope.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <span>
#include <string>

#include "foundation/codecs/hex.h"
#include "foundation/codecs/sha256.h"
#include "foundation/json/coding_error.h"
#include "telemetry/latency/latency_telemetry_keys.h"

namespace quillet::LatencyTelemetry {

namespace {

using Wire = Keys::Wire;

// An empty map becomes an empty object rather than being left out, because the reader requires the
// member to be there.
template <class V>
JSONValue mapJSON(const std::map<std::string, V>& map) {
    JSONValue::Object out;
    for (const auto& [key, value] : map) out.emplace(key, JSONValue(value));
    return out;
}

// Being noreturn, it lets the readers below end in a call to it without returning a value.
[[noreturn]] void fail(std::string_view key) {
    throw DecodingError::typeMismatch({std::string(key)}, "missing or of the wrong type");
}

const JSONValue& member(const JSONValue::Object& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    if (found == object.end()) fail(key);
    return found->second;
}

std::string stringOf(const JSONValue::Object& object, std::string_view key) {
    const std::string* text = member(object, key).stringValue();
    if (!text) fail(key);
    return *text;
}

// A missing key and an explicit null both read as none, but a value of another type still throws.
std::optional<std::string> optionalStringOf(const JSONValue::Object& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    if (found == object.end() || found->second.isNull()) return std::nullopt;
    const std::string* text = found->second.stringValue();
    if (!text) fail(key);
    return *text;
}

// Accepts both forms a Boolean can take here; a plain number such as 1 is refused.
bool boolOf(const JSONValue::Object& object, std::string_view key) {
    const JSONValue& value = member(object, key);
    if (const bool* flag = value.boolValue()) return *flag;
    // The JSON layer reads true and false as Boolean numbers.
    if (const NSNumber* number = value.numberValue(); number && number->isBool()) return number->boolValue();
    fail(key);
}

// Boolean numbers are refused, or true would pass as 1. The reference points into the object, so
// it must not outlive it.
const NSNumber& numberOf(const JSONValue::Object& object, std::string_view key) {
    const NSNumber* number = member(object, key).numberValue();
    if (!number || number->isBool()) fail(key);
    return *number;
}

// A number held as float or double is refused even if it is whole, so no fraction is silently cut
// off.
std::int64_t integerOf(const JSONValue::Object& object, std::string_view key) {
    const NSNumber& number = numberOf(object, key);
    if (number.objCType() == 'f' || number.objCType() == 'd') fail(key);
    return number.longLongValue();
}

// One entry that is not a string fails the whole map, and the error names the map's key, not the
// entry's.
std::map<std::string, std::string> stringMapOf(const JSONValue::Object& object, std::string_view key) {
    const JSONValue::Object* map = member(object, key).objectValue();
    if (!map) fail(key);
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : *map) {
        const std::string* text = value.stringValue();
        if (!text) fail(key);
        out.emplace(name, *text);
    }
    return out;
}

std::map<std::string, bool> boolMapOf(const JSONValue::Object& object, std::string_view key) {
    const JSONValue::Object* map = member(object, key).objectValue();
    if (!map) fail(key);
    std::map<std::string, bool> out;
    // Here the error names the entry itself, since boolOf looks it up again by its own name.
    for (const auto& [name, value] : *map) out.emplace(name, boolOf(*map, name));
    return out;
}

}  // namespace

JSONValue::Object Envelope::reportObject() const {
    JSONValue::Object out;
    // emplace keeps the first value when a key repeats, so each wire key must be put once.
    const auto put = [&](std::string_view key, JSONValue value) { out.emplace(std::string(key), std::move(value)); };
    put(Wire::chip, chip);
    put(Wire::ramTier, ramTier);
    put(Wire::model, model);
    put(Wire::modelFamily, modelFamily);
    // Without an adapter the key is absent, which optionalStringOf reads back as none.
    if (adapter) put(Wire::adapter, *adapter);
    put(Wire::enhanced, enhanced);
    // -0 equals 0, so it must write as 0.
    put(Wire::enhanceWeight, enhanceWeight == 0 ? 0.0 : enhanceWeight);
    put(Wire::preload, preload);
    put(Wire::flags, mapJSON(flags));
    put(Wire::arms, mapJSON(arms));
    put(Wire::armsPartial, mapJSON(armsPartial));
    if (flagsRev) put(Wire::flagsRev, *flagsRev);
    put(Wire::serverFlags, mapJSON(serverFlags));
    put(Wire::settings, mapJSON(settings));
    put(Wire::screenshotCtx, screenshotCtx);
    put(Wire::maxCompletionLen, maxCompletionLen);
    put(Wire::personalization, personalization);
    put(Wire::prevInputsBudget, prevInputsBudget);
    put(Wire::minExtra, minExtra);
    put(Wire::budgetStep, budgetStep);
    put(Wire::fieldMode, fieldMode);
    put(Wire::lowPowerMode, lowPowerMode);
    return out;
}

// The first member that is missing or mistyped throws, so a partly filled envelope is not
// returned. Keys it does not know are ignored. A new required field makes objects written before
// it unreadable; optionalStringOf shows how to let one be absent.
Envelope Envelope::fromJSON(const JSONValue& value) {
    const JSONValue::Object* object = value.objectValue();
    if (!object) throw DecodingError::typeMismatch({}, "the envelope is not an object");
    const JSONValue::Object& o = *object;
    Envelope envelope;
    envelope.chip = stringOf(o, Wire::chip);
    envelope.ramTier = stringOf(o, Wire::ramTier);
    envelope.model = stringOf(o, Wire::model);
    envelope.modelFamily = stringOf(o, Wire::modelFamily);
    envelope.adapter = optionalStringOf(o, Wire::adapter);
    envelope.enhanced = boolOf(o, Wire::enhanced);
    // Whole numbers are accepted too: a weight written as 1 reads as 1.0.
    envelope.enhanceWeight = numberOf(o, Wire::enhanceWeight).doubleValue();
    envelope.preload = stringOf(o, Wire::preload);
    envelope.flags = boolMapOf(o, Wire::flags);
    envelope.arms = stringMapOf(o, Wire::arms);
    envelope.armsPartial = boolMapOf(o, Wire::armsPartial);
    envelope.flagsRev = optionalStringOf(o, Wire::flagsRev);
    envelope.serverFlags = stringMapOf(o, Wire::serverFlags);
    envelope.settings = stringMapOf(o, Wire::settings);
    envelope.screenshotCtx = stringOf(o, Wire::screenshotCtx);
    envelope.maxCompletionLen = integerOf(o, Wire::maxCompletionLen);
    envelope.personalization = integerOf(o, Wire::personalization);
    envelope.prevInputsBudget = integerOf(o, Wire::prevInputsBudget);
    envelope.minExtra = integerOf(o, Wire::minExtra);
    envelope.budgetStep = integerOf(o, Wire::budgetStep);
    envelope.fieldMode = stringOf(o, Wire::fieldMode);
    envelope.lowPowerMode = boolOf(o, Wire::lowPowerMode);
    return envelope;
}

// Equal envelopes get equal hashes because the maps are sorted and reportObject turns a weight of
// -0 into 0.
std::string configHash(const Envelope& envelope) {
    std::string text;
    try {
        text = JSONValue(envelope.reportObject()).serialized();
    } catch (const EncodingError&) {
        // One character cannot clash with a real hash of sixteen, but all envelopes that cannot be
        // written share it.
        return "0";
    }
    const SHA256Digest digest = sha256(text);
    // Eight of the 32 digest bytes give sixteen hex digits.
    return hexString(std::span(digest).first(8));
}

}  // namespace quillet::LatencyTelemetry
