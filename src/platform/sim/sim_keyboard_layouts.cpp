/*
 * Builds the key tables of six keyboard layouts and finds them by input source identifier. A table
 * is made in layers: the keys that all layouts share, then a string of letters dealt out over the
 * letter keys, then rows for the remaining keys. A later layer replaces an earlier one for the
 * same key, so the order matters. British and ABC start from a finished US table and change single
 * keys. All tables are built at the first lookup and are constant and shared from then on.
 */
#include "platform/sim/sim_keyboard_layouts.h"

#include <initializer_list>
#include <map>
#include <string>

#include "foundation/text/unicode.h"
#include "platform/events/key_codes.h"

namespace quillet::sim {

namespace {

// What one key gives without and with Shift, as UTF-8. A dead key types nothing by itself but puts
// its accent on the next character. Each level has its own flag, as the German section key needs:
// "^" is dead while its Shift character "°" is not. The flags default to false, so most rows need
// three values.
struct KeyRow {
    CGKeyCode keyCode;
    const char* base;
    const char* shift;
    bool baseIsDead = false;
    bool shiftIsDead = false;
};

// The letter keys, named by what they type, in ANSI positions: "a" is key 0, "s" key 1, …
constexpr CGKeyCode kLetterPositions[] = {
    kVK_ANSI_A, kVK_ANSI_S, kVK_ANSI_D, kVK_ANSI_F, kVK_ANSI_H, kVK_ANSI_G, kVK_ANSI_Z, kVK_ANSI_X, kVK_ANSI_C,
    kVK_ANSI_V, kVK_ANSI_B, kVK_ANSI_Q, kVK_ANSI_W, kVK_ANSI_E, kVK_ANSI_R, kVK_ANSI_Y, kVK_ANSI_T, kVK_ANSI_O,
    kVK_ANSI_U, kVK_ANSI_I, kVK_ANSI_P, kVK_ANSI_L, kVK_ANSI_J, kVK_ANSI_K, kVK_ANSI_N, kVK_ANSI_M,
};

// Replaces the key's whole entry, both characters and both dead flags. A row that changes only the
// Shift character must therefore repeat the base one.
void put(UCKeyboardLayout& layout, const KeyRow& row) {
    layout.keys[row.keyCode] =
        UCKeyboardLayout::Key{unicode::toUtf16(row.base), unicode::toUtf16(row.shift), row.baseIsDead, row.shiftIsDead};
}

// Letters given as one scalar per position of kLetterPositions; Shift upper-cases them.
void putLetters(UCKeyboardLayout& layout, std::string_view letters) {
    // Counts letters, not bytes, since a Cyrillic letter takes two bytes in UTF-8. Nothing stops
    // the index at the end of the position table, so a string may hold at most 26 letters; with
    // fewer, the last positions would stay unset.
    std::size_t i = 0;
    for (const char32_t scalar : unicode::toScalars(letters)) {
        const std::string base = unicode::fromScalar(scalar);
        // Upper-casing leaves a character without case as it is, so the French "," gets "," for
        // Shift here as well, and a later row has to correct it.
        layout.keys[kLetterPositions[i++]] =
            UCKeyboardLayout::Key{unicode::toUtf16(base), unicode::toUtf16(unicode::uppercased(base))};
    }
}

// What every layout's keys that type no character give: the platform's control characters.
void putCommonKeys(UCKeyboardLayout& layout) {
    // Base and Shift are the same in each of these rows. Characters alone do not identify a key:
    // Escape and keypad Clear both give 0x1b. Keypad Enter, on the other hand, gives 0x03 where
    // Return gives a carriage return.
    for (const KeyRow& row : std::initializer_list<KeyRow>{
             {kVK_Return, "\r", "\r"},
             {kVK_Tab, "\t", "\t"},
             {kVK_Space, " ", " "},
             {kVK_Delete, "\x08", "\x08"},
             {kVK_Escape, "\x1b", "\x1b"},
             {kVK_ForwardDelete, "\x7f", "\x7f"},
             {kVK_Home, "\x01", "\x01"},
             {kVK_End, "\x04", "\x04"},
             {kVK_PageUp, "\x0b", "\x0b"},
             {kVK_PageDown, "\x0c", "\x0c"},
             {kVK_LeftArrow, "\x1c", "\x1c"},
             {kVK_RightArrow, "\x1d", "\x1d"},
             {kVK_UpArrow, "\x1e", "\x1e"},
             {kVK_DownArrow, "\x1f", "\x1f"},
             {kVK_ANSI_KeypadEnter, "\x03", "\x03"},
             {kVK_ANSI_KeypadClear, "\x1b", "\x1b"},
             {kVK_ANSI_KeypadDecimal, ".", "."},
             {kVK_ANSI_KeypadMultiply, "*", "*"},
             {kVK_ANSI_KeypadPlus, "+", "+"},
             {kVK_ANSI_KeypadDivide, "/", "/"},
             {kVK_ANSI_KeypadMinus, "-", "-"},
             {kVK_ANSI_KeypadEquals, "=", "="},
             {kVK_ANSI_Keypad0, "0", "0"},
             {kVK_ANSI_Keypad1, "1", "1"},
             {kVK_ANSI_Keypad2, "2", "2"},
             {kVK_ANSI_Keypad3, "3", "3"},
             {kVK_ANSI_Keypad4, "4", "4"},
             {kVK_ANSI_Keypad5, "5", "5"},
             {kVK_ANSI_Keypad6, "6", "6"},
             {kVK_ANSI_Keypad7, "7", "7"},
             {kVK_ANSI_Keypad8, "8", "8"},
             {kVK_ANSI_Keypad9, "9", "9"},
         }) {
        put(layout, row);
    }
    // The function keys all share the character 0x10, so only the key code tells them apart.
    for (const CGKeyCode key : kFunctionKeyCodes) put(layout, {key, "\x10", "\x10"});
}

// The rows go last so that they can override the letters. On the French layout the letter string
// puts "," on ANSI's M key for both levels, and the row for that key then makes Shift give "?".
// With the order reversed, Shift would type "," there.
UCKeyboardLayout makeLayout(std::string_view letters, std::initializer_list<KeyRow> rows) {
    UCKeyboardLayout layout;
    putCommonKeys(layout);
    putLetters(layout, letters);
    for (const KeyRow& row : rows) put(layout, row);
    return layout;
}

// Follows the order of `kLetterPositions`, not the rows of a keyboard, which is why "h" stands
// before "g" and "y" before "t". Each position gets its own letter here; the other layouts'
// strings must keep to the same order.
constexpr std::string_view kQwertyLetters = "asdfhgzxcvbqwerytouipljknm";

// Also the base that British and ABC copy, so a change to a row here reaches those two layouts
// unless they replace the key themselves.
UCKeyboardLayout usLayout() {
    return makeLayout(
        kQwertyLetters,
        {
            {kVK_ISO_Section, "§", "±"},     {kVK_ANSI_1, "1", "!"},           {kVK_ANSI_2, "2", "@"},
            {kVK_ANSI_3, "3", "#"},          {kVK_ANSI_4, "4", "$"},           {kVK_ANSI_5, "5", "%"},
            {kVK_ANSI_6, "6", "^"},          {kVK_ANSI_7, "7", "&"},           {kVK_ANSI_8, "8", "*"},
            {kVK_ANSI_9, "9", "("},          {kVK_ANSI_0, "0", ")"},           {kVK_ANSI_Minus, "-", "_"},
            {kVK_ANSI_Equal, "=", "+"},      {kVK_ANSI_LeftBracket, "[", "{"}, {kVK_ANSI_RightBracket, "]", "}"},
            {kVK_ANSI_Backslash, "\\", "|"}, {kVK_ANSI_Semicolon, ";", ":"},   {kVK_ANSI_Quote, "'", "\""},
            {kVK_ANSI_Comma, ",", "<"},      {kVK_ANSI_Period, ".", ">"},      {kVK_ANSI_Slash, "/", "?"},
            {kVK_ANSI_Grave, "`", "~"},
        });
}

UCKeyboardLayout britishLayout() {
    UCKeyboardLayout layout = usLayout();
    // The one difference from US: Shift-3 gives the pound sign, and the base "3" is given again
    // because the entry is replaced as a whole.
    put(layout, {kVK_ANSI_3, "3", "£"});
    return layout;
}

// US plus two keys of Japanese keyboards that the US rows do not set. The underscore key gives the
// same character with and without Shift.
UCKeyboardLayout abcLayout() {
    UCKeyboardLayout layout = usLayout();
    put(layout, {kVK_JIS_Yen, "¥", "|"});
    put(layout, {kVK_JIS_Underscore, "_", "_"});
    return layout;
}

// Y and Z change places through the letter string alone: its 7th letter, "y", falls on ANSI's Z
// key and its 16th, "z", on ANSI's Y key. The umlauts sit on keys outside the letter positions, so
// their rows spell out the capitals, and "ß" is paired with "?" instead of a capital. On the key
// right of it both accents are dead.
UCKeyboardLayout germanLayout() {
    return makeLayout("asdfhgyxcvbqwerztouipljknm", {
                                                        {kVK_ISO_Section, "^", "°", true, false},
                                                        {kVK_ANSI_1, "1", "!"},
                                                        {kVK_ANSI_2, "2", "\""},
                                                        {kVK_ANSI_3, "3", "§"},
                                                        {kVK_ANSI_4, "4", "$"},
                                                        {kVK_ANSI_5, "5", "%"},
                                                        {kVK_ANSI_6, "6", "&"},
                                                        {kVK_ANSI_7, "7", "/"},
                                                        {kVK_ANSI_8, "8", "("},
                                                        {kVK_ANSI_9, "9", ")"},
                                                        {kVK_ANSI_0, "0", "="},
                                                        {kVK_ANSI_Minus, "ß", "?"},
                                                        {kVK_ANSI_Equal, "´", "`", true, true},
                                                        {kVK_ANSI_LeftBracket, "ü", "Ü"},
                                                        {kVK_ANSI_RightBracket, "+", "*"},
                                                        {kVK_ANSI_Semicolon, "ö", "Ö"},
                                                        {kVK_ANSI_Quote, "ä", "Ä"},
                                                        {kVK_ANSI_Backslash, "#", "'"},
                                                        {kVK_ANSI_Comma, ",", ";"},
                                                        {kVK_ANSI_Period, ".", ":"},
                                                        {kVK_ANSI_Slash, "-", "_"},
                                                        {kVK_ANSI_Grave, "<", ">"},
                                                    });
}

// The digits need Shift: the 1 key gives "&" alone and "1" with Shift. The letter string starts
// with "q" because A's position types it, and likewise "w" falls on Z's. The circumflex and
// diaeresis are both dead on their key, while on the backslash key only the grave accent is and
// the pound sign is typed directly.
UCKeyboardLayout frenchLayout() {
    // AZERTY: the M key sits where ANSI has ";", and ANSI's M key types ",".
    UCKeyboardLayout layout = makeLayout("qsdfhgwxcvbazerytouipljkn,", {
                                                                           {kVK_ISO_Section, "@", "#"},
                                                                           {kVK_ANSI_1, "&", "1"},
                                                                           {kVK_ANSI_2, "é", "2"},
                                                                           {kVK_ANSI_3, "\"", "3"},
                                                                           {kVK_ANSI_4, "'", "4"},
                                                                           {kVK_ANSI_5, "(", "5"},
                                                                           {kVK_ANSI_6, "§", "6"},
                                                                           {kVK_ANSI_7, "è", "7"},
                                                                           {kVK_ANSI_8, "!", "8"},
                                                                           {kVK_ANSI_9, "ç", "9"},
                                                                           {kVK_ANSI_0, "à", "0"},
                                                                           {kVK_ANSI_Minus, ")", "°"},
                                                                           {kVK_ANSI_Equal, "-", "_"},
                                                                           {kVK_ANSI_LeftBracket, "^", "¨", true, true},
                                                                           {kVK_ANSI_RightBracket, "$", "*"},
                                                                           {kVK_ANSI_Semicolon, "m", "M"},
                                                                           {kVK_ANSI_Quote, "ù", "%"},
                                                                           {kVK_ANSI_Backslash, "`", "£", true, false},
                                                                           {kVK_ANSI_M, ",", "?"},
                                                                           {kVK_ANSI_Comma, ";", "."},
                                                                           {kVK_ANSI_Period, ":", "/"},
                                                                           {kVK_ANSI_Slash, "=", "+"},
                                                                           {kVK_ANSI_Grave, "<", ">"},
                                                                       });
    return layout;
}

// The alphabet has 33 letters and the string covers 26 of them; the other seven sit on punctuation
// keys and come as rows with their capitals. The 10th letter of the string falls on V's position,
// which is "м".
UCKeyboardLayout russianLayout() {
    return makeLayout(
        "фыварпячсмийцукнещгшздолть",
        {
            {kVK_ISO_Section, "]", "["},    {kVK_ANSI_1, "1", "!"},           {kVK_ANSI_2, "2", "\""},
            {kVK_ANSI_3, "3", "№"},         {kVK_ANSI_4, "4", "%"},           {kVK_ANSI_5, "5", ":"},
            {kVK_ANSI_6, "6", ","},         {kVK_ANSI_7, "7", "."},           {kVK_ANSI_8, "8", ";"},
            {kVK_ANSI_9, "9", "("},         {kVK_ANSI_0, "0", ")"},           {kVK_ANSI_Minus, "-", "_"},
            {kVK_ANSI_Equal, "=", "+"},     {kVK_ANSI_LeftBracket, "х", "Х"}, {kVK_ANSI_RightBracket, "ъ", "Ъ"},
            {kVK_ANSI_Semicolon, "ж", "Ж"}, {kVK_ANSI_Quote, "э", "Э"},       {kVK_ANSI_Backslash, "ё", "Ё"},
            {kVK_ANSI_Comma, "б", "Б"},     {kVK_ANSI_Period, "ю", "Ю"},      {kVK_ANSI_Slash, "/", "?"},
            {kVK_ANSI_Grave, ">", "<"},
        });
}

}  // namespace

// Returns the same shared table on every call for an identifier, and null for one that is not
// listed, so a caller has to check. The identifier must match exactly, including case.
UCKeyboardLayoutRef builtInKeyLayout(std::string_view inputSourceID) {
    // Built once, on the first call, and never changed after that. `std::less<>` lets the lookup
    // compare a string view directly, without making a string for each call.
    static const std::map<std::string, UCKeyboardLayoutRef, std::less<>> layouts = {
        {"com.apple.keylayout.US", std::make_shared<const UCKeyboardLayout>(usLayout())},
        {"com.apple.keylayout.British", std::make_shared<const UCKeyboardLayout>(britishLayout())},
        {"com.apple.keylayout.German", std::make_shared<const UCKeyboardLayout>(germanLayout())},
        {"com.apple.keylayout.French", std::make_shared<const UCKeyboardLayout>(frenchLayout())},
        {"com.apple.keylayout.Russian", std::make_shared<const UCKeyboardLayout>(russianLayout())},
        {"com.apple.keylayout.ABC", std::make_shared<const UCKeyboardLayout>(abcLayout())},
    };
    const auto found = layouts.find(inputSourceID);
    return found == layouts.end() ? nullptr : found->second;
}

}  // namespace quillet::sim
