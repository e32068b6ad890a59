// NSError: what a platform call that throws reports (domain, code, user info, description).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "foundation/error.h"
#include "platform/property_list.h"

namespace quillet {

// Plain arrays whose text is what counts: NSError keeps its domain as a std::string, so domains
// compare by content and not by address.
inline constexpr const char NSPOSIXErrorDomain[] = "NSPOSIXErrorDomain";
inline constexpr const char NSCocoaErrorDomain[] = "NSCocoaErrorDomain";
// The user-information key of an error's message.
inline constexpr const char NSLocalizedDescriptionKey[] = "NSLocalizedDescription";

class NSError : public Error {
public:
    // Base classes are set up before members, so Error receives its copy of the description before
    // the text is moved into localizedDescription_. The description is not added to userInfo: a
    // caller who wants it under NSLocalizedDescriptionKey must put it there.
    NSError(std::string domain, std::int64_t code, std::string localizedDescription,
            PropertyList::Dictionary userInfo = {})
        : Error(localizedDescription),
          domain_(std::move(domain)),
          code_(code),
          localizedDescription_(std::move(localizedDescription)),
          userInfo_(std::move(userInfo)) {}

    // The reference lives only as long as the error, so copy the text to keep it beyond the
    // handler.
    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    const std::string& localizedDescription() const { return localizedDescription_; }
    const PropertyList::Dictionary& userInfo() const { return userInfo_; }

private:
    std::string domain_;
    std::int64_t code_;
    std::string localizedDescription_;
    PropertyList::Dictionary userInfo_;
};

}  // namespace quillet
