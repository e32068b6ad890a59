#include "completion/manager/session/observed_field.h"

#include "fieldcontext/cursor_attributes.h"

namespace quillet {

bool ObservedField::inTerminal() const {
    return CursorAttributes::terminalBundleIdentifiers().contains(appBundleIdentifier_.value_or(""));
}

}  // namespace quillet
