// The earlier inputs a focused field's prompt shows: three reads of the database (same typing
// context, same application, anywhere) and the choice among what they return.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fieldcontext/cursor_attributes.h"
#include "foundation/date.h"
#include "platform/concurrency/task.h"
#include "prompt/prompt_templates.h"
#include "storage/previous_input_values.h"
#include "storage/user_input_record.h"

namespace quillet {

class DatabaseManager;

struct PreviousInputSelection {
    struct Result {
        std::vector<std::string> texts;
        // The languages the first two reads settled on.
        std::set<std::string> languages;
    };

    struct Request {
        Date cutOffDate;
        std::optional<std::string> typingContext;
        std::optional<std::string> bundleIdentifier;
        // Row limit of the context and application reads; 0 turns the whole lookup off.
        std::int64_t fetchSize = 0;
        PromptTemplates::Config promptConfiguration;
        std::int64_t longestCount = 0;
        std::int64_t recentCount = 0;
        std::int64_t acrossAppsCount = 0;
    };

    // One read transaction of the database queue around the record query; throws what it throws.
    static UserInputRecord::PreviousInputs fetchPreviousInputs(DatabaseManager& database, Date cutOffDate,
                                                               std::int64_t limit,
                                                               const std::optional<std::string>& bundleIdentifier,
                                                               const std::optional<std::string>& typingContext,
                                                               const std::optional<std::string>& currentText);
    // What each read runs: fetchPreviousInputs, or a test's stand-in.
    using Reader = std::function<UserInputRecord::PreviousInputs(
        DatabaseManager& database, Date cutOffDate, std::int64_t limit,
        const std::optional<std::string>& bundleIdentifier, const std::optional<std::string>& typingContext,
        const std::optional<std::string>& currentText)>;

    // The three reads run at once, as child tasks on the global executor, each one blocking
    // read of the database queue; the choice follows once all three are in. Never throws: a
    // read that fails contributes nothing. Without a database, or with a fetch size of 0, the
    // database is not touched.
    static Task<Result> selectPreviousInputs(Request request, std::optional<CursorAttributes> caret,
                                             std::optional<PreviousInputMatcher> matcher,
                                             std::shared_ptr<DatabaseManager> database, Reader reader = {});

    // The choice over the three reads' results, apart from the database.
    static Result choose(const UserInputRecord::PreviousInputs& sameContext,
                         const UserInputRecord::PreviousInputs& sameApplication,
                         const std::vector<std::string>& everywhere, const Request& request,
                         const std::optional<CursorAttributes>& caret,
                         const std::optional<PreviousInputMatcher>& matcher);
};

}  // namespace quillet
