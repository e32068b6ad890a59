/*
 * Carries out a link that changes one field of one override entry. The text is matched against the
 * two link forms, cut into target, key and value, and parsed into either a Change or a Refusal.
 * Only a Change leads to the confirmation, and only a confirmed one reaches the store, where a
 * single update call reads, alters and writes the entry. The closing alert depends on whether that
 * write was saved. Once the text has matched and parsed as a URL the result is true, even if
 * nothing was changed.
 */
#include "storage/overrides/set_override_url_command.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/appkit/ns_alert.h"
#include "platform/net/url.h"
#include "preferences/urlcommands/link_text.h"
#include "preferences/urlcommands/url_command.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "storage/overrides/domain_pattern.h"
#include "storage/overrides/override_numbers.h"

namespace quillet {

namespace {

using Key = AppOverrides::CodingKeys;

constexpr std::string_view kCommand = "setOverride";
constexpr std::string_view kWebPath = "launchQuillet";
constexpr std::string_view kConfirmInformative =
    "This request comes from a link or another application. Apply it only if you trust where it came from.";

// What a link asks for: clear a field, or set it to a value of its type.
struct Clear {
    Key field;
};
// Used only for fields that isBoolField accepts; parseChange checks this before it makes one.
struct SetBool {
    Key field;
    bool value;
};
// Carries no key because stringInjectionChunkSize is the only integer field that parseChange
// accepts. A second one would need a key here, as in SetDouble.
struct SetInteger {
    std::int64_t value;
};
// The field is either fontSizeAdjustmentFactor or verticalAlignmentOffset; apply() takes anything
// but the first to mean the second.
struct SetDouble {
    Key field;
    double value;
};
// Stands for customInstructions, the one text field, so it needs no key either.
struct SetText {
    std::string value;
};
using Change = std::variant<Clear, SetBool, SetInteger, SetDouble, SetText>;

// The reason a recognised request cannot be carried out, for the person who followed it.
struct Refusal {
    std::string message;
};

// Lists the exceptions, so a newly added key counts as a bool. A new field of another type has to
// be added here and to the switches in parseChange and apply.
bool isBoolField(Key key) {
    switch (key) {
        case Key::stringInjectionChunkSize:
        case Key::fontSizeAdjustmentFactor:
        case Key::verticalAlignmentOffset:
        case Key::customInstructions:
            return false;
        default:
            return true;
    }
}

// The application must be named and a domain pattern must be one the editor would accept.
bool isValidTarget(std::string_view target) {
    // Must match exactly: "default:" passes, but "default:x" falls through to the end and is
    // refused.
    if (target == AppOverrides::kDefaultKey) return true;
    // "app:" with nothing after it names no application and is refused.
    if (target.starts_with(AppOverrides::kAppKeyPrefix)) return target.size() > AppOverrides::kAppKeyPrefix.size();
    if (target.starts_with(AppOverrides::kDomainKeyPrefix)) {
        return DomainPattern::isValidPattern(target.substr(AppOverrides::kDomainKeyPrefix.size()));
    }
    return false;
}

// The common opening of the result and refusal messages, for example "Override for
// completionsDisabled on app:com.x".
std::string subject(std::string_view key, std::string_view target) {
    return "Override for " + std::string(key) + " on " + std::string(target);
}

// None: not a request this command can read, which is ignored quietly.
std::optional<std::variant<Change, Refusal>> parseChange(std::string_view target, std::string_view keyText,
                                                         std::string_view value) {
    // An unknown key is not refused at once, because the answer depends on the value: with
    // "delete", "true" or "false" the person is told, with anything else the link is ignored.
    const std::optional<Key> key = AppOverrides::codingKey(keyText);
    // These three words are tested before the field's type, so they are never read as text:
    // customInstructions is cleared by "delete" and refuses "true". The comparison is exact, so
    // "TRUE" does not count as a bool.
    if (value == "delete") {
        if (!key)
            return Refusal{subject(keyText, target) + " was not removed: " + std::string(keyText) +
                           " is not an override setting."};
        return Change{Clear{*key}};
    }
    if (value == "true" || value == "false") {
        if (!key || !isBoolField(*key)) {
            return Refusal{subject(keyText, target) + " was not changed: " + std::string(keyText) +
                           " is not a setting that can be " + std::string(value) + "."};
        }
        return Change{SetBool{*key, value == "true"}};
    }
    // From here on the type of the field decides how the value is read.
    if (!key) return std::nullopt;
    switch (*key) {
        case Key::stringInjectionChunkSize:
            if (auto number = parseOverrideInteger(value)) return Change{SetInteger{*number}};
            return std::nullopt;
        case Key::fontSizeAdjustmentFactor:
        case Key::verticalAlignmentOffset:
            if (auto number = parseOverrideDouble(value)) return Change{SetDouble{*key, *number}};
            return std::nullopt;
        case Key::customInstructions:
            return Change{SetText{std::string(value)}};
        // A bool field with a value other than the words handled above, such as "TRUE" or "5".
        default:
            return std::nullopt;
    }
}

// Alters one field of the entry in place and leaves the others as they were. The last branch takes
// whatever the earlier ones do not, so a new alternative of Change needs a branch of its own
// before it.
void apply(const Change& change, AppOverrides& entry) {
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Clear>) {
                switch (c.field) {
                    case Key::stringInjectionChunkSize:
                        entry.stringInjectionChunkSize.reset();
                        break;
                    case Key::fontSizeAdjustmentFactor:
                        entry.fontSizeAdjustmentFactor.reset();
                        break;
                    case Key::verticalAlignmentOffset:
                        entry.verticalAlignmentOffset.reset();
                        break;
                    case Key::customInstructions:
                        entry.customInstructions.reset();
                        break;
                    default:
                        // The remaining keys are bool fields, which are reached by name; an empty
                        // optional unsets the field.
                        entry.setBoolValue(std::nullopt, AppOverrides::stringValue(c.field));
                        break;
                }
            } else if constexpr (std::is_same_v<C, SetBool>) {
                entry.setBoolValue(c.value, AppOverrides::stringValue(c.field));
            } else if constexpr (std::is_same_v<C, SetInteger>) {
                entry.stringInjectionChunkSize = c.value;
            } else if constexpr (std::is_same_v<C, SetDouble>) {
                (c.field == Key::fontSizeAdjustmentFactor ? entry.fontSizeAdjustmentFactor
                                                          : entry.verticalAlignmentOffset) = c.value;
            } else {
                entry.customInstructions = c.value;
            }
        },
        change);
}

// Asks before anything is stored and blocks until the alert is answered. The value is escaped, so
// a line break inside it cannot start what looks like another "Setting:" line. Target and key are
// inserted as they are, because the caller has already refused names with control characters.
bool confirm(std::string_view target, std::string_view key, std::string_view value, bool removal) {
    NSAlert alert;
    alert.messageText = removal ? "Remove an override setting?" : "Change an override setting?";
    std::string details = "Entry: " + std::string(target) + "\nSetting: " + std::string(key) + "\n";
    details += removal ? "Change: remove the setting" : "New value: " + LinkText::escapedForAlert(value);
    alert.informativeText = details + "\n\n" + std::string(kConfirmInformative);
    // The order matters: the first button added is the one that returns NSAlertFirstButtonReturn,
    // which the return below takes as consent.
    alert.addButton("Apply");
    alert.addButton("Cancel");
    return alert.runModal() == NSAlertFirstButtonReturn;
}

void showAlert(std::string title, std::string_view message) {
    NSAlert alert;
    alert.messageText = std::move(title);
    alert.informativeText = std::string(message);
    alert.addButton("OK");
    alert.runModal();
}

// The arguments after the leading "/", web-host, "launchQuillet" and "setOverride" components.
std::vector<std::string> arguments(const URL& url, std::string_view host) {
    // For the web form the components begin with "/", "launchQuillet" and "setOverride", and the
    // target follows.
    std::vector<std::string> components = url.pathComponents();
    std::size_t first = 0;
    // Skips only the leading run. After the first other component everything is kept, so a value
    // equal to "setOverride" survives. An empty host has to be left out of the test, since find()
    // locates an empty string in any component and all of them would be skipped.
    while (first < components.size()) {
        const std::string& c = components[first];
        const bool skip =
            c == "/" || c == kWebPath || c == kCommand || (!host.empty() && c.find(host) != std::string::npos);
        if (!skip) break;
        ++first;
    }
    // May hold fewer or more than three items; the caller checks for too few and reads just the
    // first three.
    return {components.begin() + static_cast<std::ptrdiff_t>(first), components.end()};
}

}  // namespace

void showOverrideUpdatedAlert(std::string_view message) { showAlert("Override Updated", message); }

bool handleSetOverrideURL(std::string_view absoluteString) { return handleSetOverrideURL(absoluteString, nullptr); }

bool handleSetOverrideURL(std::string_view absoluteString, AppOverridesStore& store) {
    return handleSetOverrideURL(absoluteString, &store);
}

bool handleSetOverrideURL(std::string_view absoluteString, AppOverridesStore* givenStore) {
    const std::string host = URLCommand::webHost();
    const std::string customPrefix = std::string(URLCommand::kScheme) + "://" + std::string(kCommand);
    const bool webForm = !host.empty() && absoluteString.starts_with("https://" + host + "/" + std::string(kWebPath) +
                                                                     "/" + std::string(kCommand));
    if (!absoluteString.starts_with(customPrefix) && !webForm) return false;
    auto url = URL::string(absoluteString);
    if (!url) return false;

    const std::vector<std::string> args = arguments(*url, host);
    // Too few arguments end quietly, but the link still counts as handled. Arguments after the
    // third are ignored.
    if (args.size() < 3) return true;
    const std::string& target = args[0];
    const std::string& key = args[1];
    const std::string& value = args[2];
    // Names never hold controls; the refusal shows them escaped, so that it reads as written here.
    const auto targetProblem = LinkText::nameProblem(target);
    const auto keyProblem = LinkText::nameProblem(key);
    // Comes before the target and value checks, so that such a name gets an explanation instead of
    // being dropped silently. If both names have a problem, the entry's is the one reported.
    if (targetProblem || keyProblem) {
        const std::string reason = targetProblem ? "the entry " + std::string(*targetProblem)
                                                 : "the setting's name " + std::string(*keyProblem);
        showAlert("Override Not Changed", subject(LinkText::escapedForAlert(key), LinkText::escapedForAlert(target)) +
                                              (value == "delete" ? " was not removed: " : " was not changed: ") +
                                              reason + ".");
        return true;
    }
    if (!isValidTarget(target)) return true;

    auto parsed = parseChange(target, key, value);
    if (!parsed) return true;
    // Handled before the confirmation, so nobody is asked to approve a change that cannot be made.
    if (auto* refusal = std::get_if<Refusal>(&*parsed)) {
        showAlert("Override Not Changed", refusal->message);
        return true;
    }
    // The refusal case has returned above, so the variant holds a Change here and get() does not
    // throw.
    const Change change = std::get<Change>(*parsed);
    const bool removal = std::holds_alternative<Clear>(change);
    if (!confirm(target, key, value, removal)) return true;

    // Taken only now, so links that change nothing never open the database. The entry is read
    // and written in one step; a link for an application without an entry creates one, even
    // when the change leaves it empty. Built-in entries are never touched.
    AppOverridesStore& store = givenStore ? *givenStore : AppOverridesManager::shared().store();
    // The entry is stored under the canonical key, which can differ from the link's target:
    // "app:com.openai.atlas.web" changes the entry "app:com.openai.atlas".
    const bool saved =
        store.updateOverrides(AppOverridesManager::canonicalKey(target), [&](std::optional<AppOverrides>& entry) {
            if (!entry) entry.emplace();
            apply(change, *entry);
            return true;
        });
    // The messages name the target as the link did, not its canonical key.
    const std::string outcome = removal ? " has been removed" : " has been set to " + LinkText::escapedForAlert(value);
    // When saving fails, the change still holds in memory for this run, and the message has to say
    // so.
    if (saved) {
        showOverrideUpdatedAlert(subject(key, target) + outcome + ".");
    } else {
        showAlert("Override Not Saved", subject(key, target) + outcome +
                                            " for now, but it could not be saved and is lost when Quillet quits.");
    }
    return true;
}

// The lambda selects the overload without a store, so links that arrive through the dispatcher
// change the shared store.
void installSetOverrideURLCommand() {
    URLCommand::installSetOverrideHandler(
        [](std::string_view absoluteString) { return handleSetOverrideURL(absoluteString); });
}

}  // namespace quillet
