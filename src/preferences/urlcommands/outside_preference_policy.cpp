/*
 * Answers whether an outside URL is refused a preference key. A policy declared in the registry
 * settles it; an undeclared key is split into lower-case words, and one word from the refused list
 * is enough. Whole words are compared, so "profile" does not match "file".
 */
#include "preferences/urlcommands/outside_preference_policy.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "foundation/outside_input.h"

namespace quillet {

namespace {

// Words that mark a key as one of the refused kinds, compared in lower case.
constexpr std::string_view kRefusedWords[] = {
    // paths
    "path", "paths", "directory", "dir", "folder", "file", "files",
    // endpoints
    "url", "urls", "uri", "endpoint", "endpoints", "host", "hostname", "server", "api",
    // consent and reporting
    "consent", "analytics", "telemetry", "tracking", "crash", "crashes", "sentry", "optout", "optin",
    // diagnostics and debug payloads
    "diagnostic", "diagnostics", "debug", "payload", "capture", "log", "logs", "logging", "dls", "sdc", "sff",
    "signpost", "signposts",
    // environment
    "env", "environment",
    // timing bounds
    "interval", "timeout", "delay", "duration", "seconds", "ms", "period", "deadline"};

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "LogFileTee_directory" gives log, file, tee, directory; "URLPath" gives url, path.
std::vector<std::string> words(std::string_view key) {
    std::vector<std::string> out;
    std::string current;
    // Moves the finished word out and leaves current empty. An empty current adds nothing, so
    // leading or doubled separators give no empty words.
    auto flush = [&] {
        if (!current.empty()) out.push_back(std::exchange(current, {}));
    };
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (!isUpper(c) && !isLower(c) && !isDigit(c)) {
            flush();
            continue;
        }
        // A non-empty current means the previous character exists and belongs to the same word, so
        // key[i - 1] is in range. A capital opens a new word after a lower-case letter or a digit,
        // or when it ends a run of capitals before a lower-case letter: in "URLPath" the P follows
        // L and precedes a, which gives url and path.
        if (isUpper(c) && !current.empty()) {
            const char previous = key[i - 1];
            const bool nextLower = i + 1 < key.size() && isLower(key[i + 1]);
            if (isLower(previous) || isDigit(previous) || (isUpper(previous) && nextLower)) flush();
        }
        current += isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
    }
    flush();
    return out;
}

}  // namespace

bool OutsidePreferencePolicy::isRefused(std::string_view key) {
    if (!OutsideInputRegistry::hasTables()) return true;
    // A declaration overrides the word rule both ways. A key declared confirmFirst gives false
    // here, even if its words would have refused it.
    if (auto declared = OutsideInputRegistry::policy(key)) return *declared == OutsideInput::refused;
    return isRefusedByItsWords(key);
}

bool OutsidePreferencePolicy::isRefusedByItsWords(std::string_view key) {
    // The system's own keys ("NSApplicationCrashOnExceptions", "AppleLanguages").
    if (key.starts_with("Apple") || (key.size() > 2 && key.starts_with("NS") && isUpper(key[2]))) return true;
    for (const std::string& word : words(key)) {
        if (std::find(std::begin(kRefusedWords), std::end(kRefusedWords), word) != std::end(kRefusedWords)) return true;
    }
    return false;
}

}  // namespace quillet
