#include "app/terminal_text_cleaner.h"

#include "fieldcontext/cursor_attributes.h"
#include "fieldcontext/terminal_prompts.h"
#include "history/history_settings.h"
#include "storage/user_input_record.h"

namespace quillet {

std::optional<std::string> cleanedTerminalText(std::string_view bundleIdentifier, std::string_view text) {
    if (!CursorAttributes::terminalBundleIdentifiers().contains(std::string(bundleIdentifier))) return std::nullopt;
    if (!HistorySettings::terminalKeyHintCleanupEnabled()) return std::nullopt;
    return TS::removingKeyHintLines(text);
}

void installTerminalTextCleaner() { UserInputRecord::installTerminalTextCleaner(cleanedTerminalText); }

}  // namespace quillet
