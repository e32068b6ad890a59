// NSBeep: the system beep, sounded by the installed desktop. Any thread.
#pragma once

namespace quillet {

void NSBeep();

}  // namespace quillet
