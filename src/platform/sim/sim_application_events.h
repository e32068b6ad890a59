// What the desktop hands our application: the open-application and reopen-application events
// (a launcher, the Dock, the file manager opening it again) and links opened with it. Each runs
// at once on the main thread, as the platform's event dispatch does.
#pragma once

#include <string>
#include <vector>

namespace quillet::sim {

void openApplication();
void reopenApplication();
void openURLs(const std::vector<std::string>& urls);

}  // namespace quillet::sim
