// CompletionStatsRepository: the daily counts of accepted completions. In this form it is the
// interface the acceptance records into; absent (shared() gives none) until the statistics
// store is installed, so that nothing is counted.
#pragma once

#include <memory>
#include <string_view>

namespace quillet {

class CompletionStatsRepository {
public:
    virtual ~CompletionStatsRepository() = default;

    // Main thread. One accepted completion with the text's counts, among today's long
    // completions (a whole suggestion) or short ones (a word).
    virtual void recordAcceptedCompletion(std::string_view text, bool isLong) = 0;

    // None while no store is installed.
    static std::shared_ptr<CompletionStatsRepository> shared();
    // Start-up installs the store (and tests a fake of theirs); none removes it. Returns the one
    // it replaces, for ScopedInstall.
    static std::shared_ptr<CompletionStatsRepository> install(std::shared_ptr<CompletionStatsRepository> repository);
};

}  // namespace quillet
