// LazyJSON's unreadable texts, handed to the log: each is logged at level error with its
// error's description (the kind of fault and its byte position, never the text) and, unless
// tests run, captured by the crash reporter.
#pragma once

namespace quillet {

// Installs the reporter. Start-up calls it once; the test main too.
void installLazyJSONErrorLogging();

}  // namespace quillet
