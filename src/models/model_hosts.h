// The base addresses model files are downloaded from, each ending with "/". The hosting
// service's is a setting over its public address; the maker's is the build's model host, and
// without one its models have no download address. An address that is neither https nor
// loopback http counts as unset, with one log line.
#pragma once

#include <optional>
#include <string>

namespace quillet {

struct ModelHosts {
    static constexpr const char* kDefaultHostingServiceBaseAddress = "https://huggingface.co/";

    // Read at every call.
    static std::string hostingServiceBaseAddress();
    // None while the build names no model host.
    static std::optional<std::string> makerModelBaseAddress();

    // For tests: stands in for the build setting (a host name, or an address); none goes back
    // to the build's.
    static void setMakerModelHostForTesting(std::optional<std::string> host);
};

}  // namespace quillet
