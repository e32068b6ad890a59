/*
 * Builds the About pane: a header with version and links, the update settings, and the credits.
 * The update channel lives in a shared setting that the pane observes, while the automatic-check
 * toggle has a state of its own that is filled from the updater on appearing and written back on
 * each change. The updater is looked up through the services at each use and may be absent. The
 * build's pre-release flag decides which channel is displayed and whether it can be changed.
 */
#include "settings/panes/about_settings_pane.h"

#include <memory>

#include "build_config.h"
#include "foundation/environment/update_channel.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_image.h"
#include "platform/system/bundle.h"
#include "platform/system/updater.h"
#include "preferences/update_channel_setting.h"
#include "preferences/urlcommands/url_command.h"
#include "preferences/urlcommands/url_command_services.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/sidebar_items.h"

namespace quillet {

namespace {

// Null when there is no delegate as well as when the delegate has no updater, so callers need a
// single check. The result is not kept: a delegate installed or replaced while the pane is open is
// picked up at the next use.
std::shared_ptr<Updater> currentUpdater(const SettingsServices& services) {
    const auto delegate = services.appDelegate();
    return delegate ? delegate->softwareUpdater() : nullptr;
}

}  // namespace

const std::vector<ThirdPartyLibrary>& thirdPartyLibraries() {
    static const std::vector<ThirdPartyLibrary> libraries{
        {"llama.cpp", "https://github.com/ggml-org/llama.cpp", "Copyright (c) 2023-2024 The ggml authors"},
        {"Zstandard", "https://github.com/facebook/zstd", "Copyright (c) Meta Platforms, Inc. and affiliates."},
        {"SQLCipher", "https://github.com/sqlcipher/sqlcipher", "Copyright (c) 2008-2024 Zetetic LLC"},
        {"Protocol Buffers", "https://github.com/protocolbuffers/protobuf", "Copyright 2008 Google Inc."},
        {"OpenSSL", "https://www.openssl.org", "Copyright (c) 1998-2024 The OpenSSL Project Authors"},
        {"zlib", "https://zlib.net", "Copyright (C) 1995-2024 Jean-loup Gailly and Mark Adler"},
        {"ICU", "https://icu.unicode.org", "Copyright (c) 2016 and later Unicode, Inc. and others"},
        {"libcurl", "https://curl.se", "Copyright (c) 1996 - 2024, Daniel Stenberg, and many contributors"},
        {"JSON for Modern C++", "https://github.com/nlohmann/json", "Copyright (c) 2013-2024 Niels Lohmann"},
        {"Qt", "https://www.qt.io", "Copyright (C) The Qt Company Ltd. and other contributors"},
        {"libheif", "https://github.com/strukturag/libheif", "Copyright (c) 2017 struktur AG"},
        {"CLD2", "https://github.com/CLD2Owners/cld2", "Copyright 2013 Google Inc."},
        {"libplist", "https://github.com/libimobiledevice/libplist", std::nullopt},
        {"Tesseract", "https://github.com/tesseract-ocr/tesseract", std::nullopt},
        {"Hunspell", "https://hunspell.github.io", std::nullopt},
        {"DejaVu Fonts", "https://dejavu-fonts.github.io",
         "Copyright (c) 2003 by Bitstream, Inc. DejaVu changes are in the public domain."},
        {"Noto Color Emoji", "https://github.com/googlefonts/noto-emoji", std::nullopt},
        {"Google Gemma", "https://ai.google.dev/gemma/terms",
         "Gemma is provided under and subject to the Gemma Terms of Use found at ai.google.dev/gemma/terms"},
        {"Google Gemma 4", "https://ai.google.dev/gemma/docs/core/model_card_4",
         "Gemma 4 models are provided under and subject to the Gemma Terms of Use"},
    };
    return libraries;
}

AnyView ThirdPartyLibraryRow::body(ViewContext&) const {
    // A copy for the button's closure, which may run long after this row value is gone.
    const std::string url = library.url;
    std::vector<AnyView> lines{Button(library.name, [url] { LinkButton::open(url); })
                                   .buttonStyle(ButtonStyle::plain)
                                   .tint(NSColor::controlAccentColor())
                                   .font(Font::system(13, NSFont::Weight::medium()))};
    if (library.copyright) {
        // Verbatim keeps the notice exactly as written. The fixed vertical size lets a long notice
        // take the height it needs and wrap, instead of being cut to one line.
        lines.push_back(Text::verbatim(*library.copyright)
                            .font(Font::system(11))
                            .foregroundStyle(ForegroundStyle::secondary())
                            .fixedSize(false, true));
    }
    // The spacer takes up the remaining width and so keeps the lines at the leading edge.
    return HStack(VerticalAlignment::top, std::nullopt,
                  {VStack(HorizontalAlignment::leading, 4, std::move(lines)), Spacer()});
}

// A property list value can have another type than text, so both its presence and its type are
// checked. The text "2.4.1" is returned as it is; the number 3 and a missing key both give
// "Unknown".
std::string AboutSettingsPane::versionText(const std::optional<PropertyList>& shortVersion) {
    if (shortVersion) {
        if (const auto* text = shortVersion->getIf<std::string>()) return *text;
    }
    return "Unknown";
}

std::string AboutSettingsPane::channelDescription(bool isPreReleaseVersion) {
    std::string text =
        "Beta versions bring new features and fixes earlier, but they receive less testing than a release.";
    // Begins with a space because it is appended to a finished sentence.
    if (isPreReleaseVersion) text += " This build is a beta itself, so it stays on the beta channel.";
    return text;
}

// The services must not be null, as the flag is read from them here. They are passed on as a copy:
// moving them in the same argument list could empty the pointer before the flag is read, since the
// order of evaluation is not fixed.
AboutSettingsPane::AboutSettingsPane(SharedSettingsServices given)
    : AboutSettingsPane(given, given->isPreReleaseVersion(), QUILLET_OTHER_APP_URL) {}

AboutSettingsPane::AboutSettingsPane(SharedSettingsServices given, bool isPreRelease, std::string otherApp)
    : services(std::move(given)), isPreReleaseVersion(isPreRelease), otherAppURL(std::move(otherApp)) {}

AnyView AboutSettingsPane::body(ViewContext& ctx) const {
    // A reference to the shared setting, not a copy. The closures below capture it by reference,
    // so it has to outlive the views built here.
    auto& channel = updateChannelSetting();
    // Without this, a change of the channel made outside the pane would not rebuild it, and the
    // picker would show the earlier choice.
    ctx.observe(channel);

    // Header: the icon when the build ships one, the version, the other app, the web site.
    std::vector<AnyView> header;
    // The lookup comes first so that a build without the icon leaves no 64 by 64 gap at the start
    // of the header.
    if (NSImage::named("AppIcon")) header.push_back(Image::named("AppIcon").frame(64, 64));
    std::vector<AnyView> texts{Text::verbatim("Quillet " + versionText(Bundle::main().objectForInfoDictionaryKey(
                                                               "CFBundleShortVersionString")))
                                   .font(Font::title2().withWeight(NSFont::Weight::semibold()))};
    if (!otherAppURL.empty()) {
        // One sentence made of three views, because only the name is a link. The spacing of 0
        // keeps the full stop against the name; the blank before it is part of the first text.
        texts.push_back(
            HStack(VerticalAlignment::center, 0,
                   {Text::verbatim("You may also want to check out our other app, ")
                        .font(Font::subheadline())
                        .foregroundStyle(ForegroundStyle::secondary()),
                    Link("Hourwick", otherAppURL).font(Font::subheadline()),
                    Text::verbatim(".").font(Font::subheadline()).foregroundStyle(ForegroundStyle::secondary())}));
    }
    header.push_back(VStack(HorizontalAlignment::leading, 8, std::move(texts)));
    // Pushes whatever follows, here the web site button, to the trailing edge.
    header.push_back(Spacer());
    if (const std::string host = URLCommand::webHost(); !host.empty()) {
        header.push_back(AnyView(LinkButton{"Visit Website", "https://" + host + "/"}));
    }

    // Updates: the toggle's own state starts on, takes the updater's flag when the pane appears
    // and hands every later change to the updater; making the pane writes nothing.
    const auto automaticState = ctx.state<bool>("automaticallyChecksForUpdates", true);
    Binding<bool> automatic = automaticState.binding();
    // A local copy, so that the getter below captures a plain flag and not this pane, which may be
    // gone when the getter runs.
    const bool preRelease = isPreReleaseVersion;
    // Reading and writing are not symmetrical. The getter passes the stored channel through
    // channelInEffect, so a pre-release build with stable stored shows beta while the setting
    // keeps stable; the setter stores the choice unchanged.
    Binding<UpdateChannel> channelBinding(
        [&channel, preRelease] { return channelInEffect(preRelease, channel.value()); },
        [&channel](UpdateChannel c) { channel.setValue(c); });
    // Disabled in a pre-release build, where the getter would override any choice made. The
    // choices come from the full channel list, and the description gains a sentence that explains
    // the lock.
    AnyView picker = AnyView(PickerSettingRow<UpdateChannel>{
                                 "Update channel", channelDescription(preRelease),
                                 std::vector<UpdateChannel>(kAllUpdateChannels.begin(), kAllUpdateChannels.end()),
                                 channelBinding, [](const UpdateChannel& c) { return std::string(displayText(c)); }})
                         .disabled(preRelease);
    // The closure shares ownership of the services, so a tap stays valid after this pane value is
    // destroyed.
    AnyView checkNow = Button("Check Now",
                              [shared = services] {
                                  if (const auto updater = currentUpdater(*shared)) updater->checkForUpdates();
                              })
                           .buttonStyle(ButtonStyle::bordered)
                           .controlSize(ControlSize::small);

    // The key is the position in the list, "0", "1" and so on. The list never changes during a
    // run, so a row keeps its identity from one rebuild to the next.
    std::vector<std::pair<std::string, AnyView>> rows;
    const auto& libraries = thirdPartyLibraries();
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        rows.emplace_back(std::to_string(i), AnyView(ThirdPartyLibraryRow{libraries[i]}));
    }
    std::vector<AnyView> acknowledgements;
    // Sets the identity on the row itself, as the group takes plain views and not the pairs.
    for (auto& [key, row] : rows) acknowledgements.push_back(row.id(key));

    return AnyView(SettingsContainer{{
                       AnyView(SettingsGroup{
                           std::nullopt,
                           EmptyView(),
                           {VStack(HorizontalAlignment::leading, 16,
                                   {HStack(VerticalAlignment::center, std::nullopt, std::move(header))})}}),
                       AnyView(SettingsGroup{
                           "Updates",
                           std::move(checkNow),
                           {AnyView(ToggleSettingRow{"Check for updates automatically",
                                                     "Quillet looks for a new version every couple of hours while "
                                                     "it is running.",
                                                     automatic}),
                            std::move(picker)}}),
                       AnyView(SettingsGroup{"Third-Party Acknowledgments", EmptyView(), std::move(acknowledgements)}),
                   }})
        .onAppear([shared = services, automaticState] {
            // With no updater the state keeps its initial true. If the updater says false, the
            // state turns false and the change handler below writes that same false back, so the
            // updater's flag ends up as it was.
            if (const auto updater = currentUpdater(*shared))
                automaticState.set(updater->automaticallyChecksForUpdates());
        })
        .onChange(automaticState.get(), [shared = services](const bool& on) {
            // Takes the new value from the handler's argument; the captured services serve only to
            // find the updater.
            if (const auto updater = currentUpdater(*shared)) updater->setAutomaticallyChecksForUpdates(on);
        });
}

}  // namespace quillet
