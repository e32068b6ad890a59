// UpdatePreferenceFromURLCommand: "quillet://setPreference/main/<key>/<operation>/<value…>"
// and its web-link form set, reset or export one preference of the main store. A change is
// asked for first and written only when the person applies it; keys that outside input must
// not reach are refused.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/bytes.h"
#include "foundation/date.h"
#include "platform/system/user_defaults.h"

namespace quillet {

class CharacterSet;
class PreferencesHolder;

class UpdatePreferenceFromURLCommand {
public:
    UpdatePreferenceFromURLCommand() = delete;

    struct Command {
        // One case per stored type, in the grammar's order.
        struct Value {
            using Payload = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>, Bytes, Date,
                                         std::map<std::string, std::int64_t>, std::map<std::string, std::string>>;
            Payload payload;

            // The text the alerts show for the value.
            std::string displayText() const;
            friend bool operator==(const Value&, const Value&) = default;
        };

        struct Delete {
            std::string key;
            friend bool operator==(const Delete&, const Delete&) = default;
        };
        struct Set {
            Value value;
            std::string forKey;
            // False: written only when the key has no value yet.
            bool allowOverwriting = true;
            friend bool operator==(const Set&, const Set&) = default;
        };
        struct GetURL {
            std::string key;
            friend bool operator==(const GetURL&, const GetURL&) = default;
        };

        std::variant<Delete, Set, GetURL> kind;
        friend bool operator==(const Command&, const Command&) = default;

        // The tokens after the domain: key, operation, value components.
        static std::optional<Command> parse(const std::vector<std::string>& tokens);

        // The link that reproduces the key's current stored value; none when none can be made.
        static std::optional<std::string> url(const PreferencesHolder& store, std::string_view domain,
                                              std::string_view key);
    };

    struct ResultAlert {
        struct Set {
            std::string key;
            std::string displayText;
        };
        struct Reset {
            std::string key;
        };
        struct Link {
            std::string link;
        };
        std::variant<Set, Reset, Link> kind;
    };

    static constexpr std::string_view kPathComponent = "setPreference";
    static constexpr std::string_view kMainDomain = "main";

    // True unless the string has neither accepted prefix or is not a URL. Main thread.
    static bool handle(std::string_view absoluteString);

    // The typed write for the value's type; none when it reached the store's file, else what
    // kept it out.
    static std::optional<UserDefaults::Problem> write(const PreferencesHolder& store, std::string_view key,
                                                      const Command::Value& value);

    // Shows the result alert and carries out the button chosen.
    static void showResultAlert(const ResultAlert& alert);

    // Starts the relaunch helper (it waits 5 s and for this process to end), then terminates.
    static void relaunch();

    // The characters left as they are inside links: those of a URL path but "/", "." and "+".
    static const CharacterSet& linkAllowedCharacters();

    // "https://" + web host + "/setPreference", or "quillet://setPreference" when the build
    // names no web host.
    static std::string linkBase();

    // Shortest text that reads back as the same double; a whole number keeps ".0"; exponent
    // form below 1e-4 and from 1e16.
    static std::string formatDouble(double value);
};

}  // namespace quillet
