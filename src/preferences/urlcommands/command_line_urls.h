// The application's command line as a source of opened URLs, the way the platform's open-URL
// callback hands them over.
#pragma once

#include <string>
#include <vector>

#include "platform/appkit/ns_alert.h"

namespace quillet {

struct CommandLineURLOutcome {
    std::string url;
    bool taken = false;                     // a command took it
    std::vector<ModalPresentation> alerts;  // what its commands asked, with the answers
};

// Hands every argument that is a URL with a scheme to URLCommand::handle, in order, on the
// main thread. "--answer <button title>" queues the answer to the next alert; an alert
// without one takes its cancel button, so nothing is confirmed unasked. Once a command has
// terminated the application, later URLs are not opened. Other options are left alone.
std::vector<CommandLineURLOutcome> openURLsFromCommandLine(int argc, char** argv);

}  // namespace quillet
