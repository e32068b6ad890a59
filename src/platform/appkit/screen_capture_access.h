// The screen-recording permission, from the installed desktop.
#pragma once

namespace quillet {

// Whether the process may capture other applications' windows; never asks.
bool CGPreflightScreenCaptureAccess();
// Records a request for the permission (nobody is asked) and answers the current one.
bool CGRequestScreenCaptureAccess();

}  // namespace quillet
