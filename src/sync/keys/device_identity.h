// What names this machine to the sync: the hardware fingerprint that tells whether the
// database moved to other hardware, and the display name the user's other machines show.
// Plain functions of the machine's facts, without state; any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/system/device_facts.h"

namespace quillet {

// The registry property of the platform device that names this hardware: its platform UUID.
std::optional<std::string> platformExpertProperty(const DeviceFacts& facts);

// The platform property, "|", the model; "?" for either one that cannot be read. Stored and
// compared as it is.
std::string hardwareFingerprint(const DeviceFacts& facts);

// The computer name, else the local host name, else the localised host name, trimmed; the
// first that is not blank, else "Mac".
std::string deviceDisplayName(const DeviceFacts& facts);

}  // namespace quillet
