/*
 * Composes the emoji rows from the current values of the shared EmojiSettings. body() first
 * registers with each setting it shows, so that a change brings another pass, then builds the two
 * switches and, while suggestions are on, the customisation group. The two description functions
 * return plain text, and body() escapes it just before giving it to rows that read Markdown.
 */
#include "settings/panes/emoji_settings_pane.h"

#include <vector>

#include "preferences/preference_observer.h"
#include "prompt/emoji/emoji_completion_support.h"
#include "prompt/emoji/emoji_settings.h"
#include "settings/kit/markdown_escaping.h"
#include "settings/kit/settings_rows.h"

namespace quillet {

// The trigger goes in three times: for ":" the example reads ":sweat_smile:". The view is copied
// into a string first because the pieces are joined with string concatenation.
std::string EmojiSettingsPane::suggestionsDescription(std::string_view t) {
    const std::string trigger(t);
    return "Show emoji suggestions when typing \" " + trigger +
           "\". You can also type after it to filter suggestions (e.g. \"" + trigger + "sweat_smile" + trigger +
           "\"). Note that Emoji search may not always yield the desired emoji, but you can always use the emoji "
           "picker built into macOS (\u2303 + \u2318 + Space) as a fallback.";
}

// Returned without Markdown escapes, like the text above, so it can be compared with what the row
// finally shows.
std::string EmojiSettingsPane::emoticonsDescription(std::string_view t) {
    return "Also suggest emoji when you type common text emoticons like \":-)\", \";-)\", \":(\" or \"<3\". When "
           "off, only the \" " +
           std::string(t) + "\" picker and search remain.";
}

AnyView EmojiSettingsPane::body(ViewContext& ctx) const {
    auto& enabled = EmojiSettings::completionEnabled();
    auto& emoticons = EmojiSettings::shortcutsEnabled();
    auto& skinTone = EmojiSettings::preferredSkinTone();
    auto& vanilla = EmojiSettings::includeVanillaVariants();
    auto& gender = EmojiSettings::preferredGender();
    // All five are observed on each pass, including those whose rows are left out while
    // suggestions are off.
    ctx.observe(enabled);
    ctx.observe(emoticons);
    ctx.observe(skinTone);
    ctx.observe(vanilla);
    ctx.observe(gender);

    // Read at each pass, not followed: a new trigger shows at the next redraw.
    const std::string t = EmojiCompletionSupport::triggerCharacter();
    // Read once, so the dimmed emoticon row and the customisation group agree within a pass.
    const bool on = enabled.value();
    // The descriptions read as Markdown; the trigger may be any character.
    std::vector<AnyView> groups{
        AnyView(SettingsGroup{std::nullopt,
                              EmptyView(),
                              {AnyView(ToggleSettingRow{"Enable emoji suggestions",
                                                        markdownEscaped(suggestionsDescription(t)), enabled.binding()}),
                               AnyView(ToggleSettingRow{"Suggest emoji from emoticons",
                                                        markdownEscaped(emoticonsDescription(t)), emoticons.binding()})
                                   .padding(Edge::leading, 20)
                                   .disabled(!on)}})};
    // While suggestions are off the group is left out, not dimmed. Its settings are not touched,
    // so the earlier choices are back when it returns.
    if (on) {
        groups.push_back(AnyView(SettingsGroup{
            "Emoji Customization",
            EmptyView(),
            {AnyView(PickerSettingRow<EmojiSkinTonePreference>{
                 "Preferred skin tone", "Applied to emoji that support skin tone modifiers.",
                 std::vector<EmojiSkinTonePreference>(kAllEmojiSkinTones.begin(), kAllEmojiSkinTones.end()),
                 skinTone.binding(), [](const EmojiSkinTonePreference& tone) { return description(tone); }}),
             AnyView(ToggleSettingRow{"Include neutral variant",
                                      "When enabled, the neutral (default) skin tone variant will be included "
                                      "alongside your preferred skin tone in emoji suggestions.",
                                      vanilla.binding()}),
             AnyView(PickerSettingRow<EmojiGenderPreference>{
                 "Preferred gender",
                 "Applies to people emoji that have separate male/female variants (e.g., firefighters, doctors, "
                 "artists).",
                 std::vector<EmojiGenderPreference>(kAllEmojiGenders.begin(), kAllEmojiGenders.end()), gender.binding(),
                 [](const EmojiGenderPreference& g) { return description(g); }})}}));
    }
    return AnyView(SettingsContainer{std::move(groups)});
}

}  // namespace quillet
