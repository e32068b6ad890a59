// URLCommand: the one way in for every URL opened with the application. Offers the URL to
// the commands in a fixed order; the first that takes it ends the dispatch.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class URL;

class URLCommand {
public:
    URLCommand() = delete;

    static constexpr std::string_view kScheme = "quillet";

    // The product's web host, a build setting. Empty when the build names none: then no web
    // link is accepted and the links the program builds use the "quillet" scheme.
    static std::string webHost();
    // Stands in for the build setting in tests; none goes back to it.
    static void setWebHostForTesting(std::optional<std::string> host);

    // True when a command took the URL. Main thread; returns only after the command's
    // alerts were answered.
    static bool handle(const URL& url);

    // The per-application overrides install their command (given the URL's absolute string,
    // true when it took the URL); without one such URLs go on to the next command.
    using SetOverrideHandler = std::function<bool(std::string_view absoluteString)>;
    static SetOverrideHandler installSetOverrideHandler(SetOverrideHandler handler);
};

}  // namespace quillet
