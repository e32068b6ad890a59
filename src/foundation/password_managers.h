// The password managers the program knows by bundle identifier: it records nothing typed in
// them and never captures their windows.
#pragma once

#include <array>
#include <string_view>

namespace quillet {

inline constexpr std::array<std::string_view, 24> kPasswordManagerBundleIdentifiers{
    "com.1password.1password",
    "com.agilebits.onepassword",
    "com.apple.Passwords",
    "com.lastpass.lastpassmacdesktop",
    "com.lastpass.LastPass",
    "com.dashlane.dashlanephonefinal",
    "com.dashlane.Dashlane",
    "com.bitwarden.desktop",
    "com.callpod.keepermac.lite",
    "com.keepersecurity.passwordmanager",
    "com.sibersystems.RoboFormMac",
    "com.nordsec.nordpass",
    "in.sinew.Enpass-Desktop",
    "com.ascendo.DataVaultMac",
    "me.proton.pass.electron",
    "com.mseven.msecuremac",
    "com.symantec.NortonPasswordManager.combined",
    "org.keepassx.keepassx",
    "org.keepassxc.keepassxc",
    "com.selznick.PasswordWallet",
    "com.outercorner.Secrets-setapp",
    "com.outercorner.Secrets",
    "com.outercorner.osx.Secrets",
    "com.outercorner.Secrets-safari",
};

}  // namespace quillet
