#include "diagnostics/support/support_build_settings.h"

#include "build_config.h"
#include "foundation/locked.h"

namespace quillet {

namespace {
Locked<SupportBuildSettings>& installed() {
    static Locked<SupportBuildSettings> settings(SupportBuildSettings::build());
    return settings;
}
}  // namespace

SupportBuildSettings SupportBuildSettings::build() {
    return {QUILLET_SUPPORT_API_HOST, QUILLET_SUPPORT_FORM_ID, QUILLET_SUPPORT_EMAIL};
}

SupportBuildSettings SupportBuildSettings::current() { return installed().value(); }

SupportBuildSettings SupportBuildSettings::install(SupportBuildSettings settings) {
    return installed().exchange(std::move(settings));
}

}  // namespace quillet
