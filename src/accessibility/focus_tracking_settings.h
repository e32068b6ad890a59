// The settings of the focus tracking, each made on first use over the main preference store.
#pragma once

#include <string>

#include "preferences/preference_observer.h"
#include "preferences/set_preference_observer.h"

namespace quillet {

// Focus is followed by polling alone: no activation or application observers (default off).
PreferenceObserver<bool>& pollingOnlyFocusTrackingSetting();
// Seconds between polls (default 1); 0 or less: no polling; below 0.05 counts as 0.05.
PreferenceObserver<double>& focusedElementPollingIntervalSetting();
// Info entries, without text, of the focus handling (default off).
PreferenceObserver<bool>& focusTraceLoggingSetting();
// Applications that get no enhanced interface merely because their focus cannot be read: the
// two Safari builds, edited by the stored list.
SetPreferenceObserver<std::string>& enhancedUIExemptApplicationsSetting();
// The code editors get the enhanced interface (default off).
PreferenceObserver<bool>& codeEditorEnhancedUISetting();
// The person asked never to see the document editor's accessibility prompt again (default off).
PreferenceObserver<bool>& googleDocsPromptDisabledSetting();

}  // namespace quillet
