// Key codes and binds: every key, mouse button and wheel direction has one
// integer code, and every code can hold one line of console text.
//
//   Binds binds;                                   // one per application
//   binds_register_commands(cs, binds);            // bind, unbind, unbindall, bindlist
//   command_execute(cs, "bind w +forward");
//   binds_key_event(cs, binds, key_from_scancode(sc), true);   // runs "+forward 26"
//   binds_key_event(cs, binds, key_from_scancode(sc), false);  // runs "-forward 26"
//
// Codes: 1..511 keyboard scancodes (letters a..z are 4..29, digits 1..9 are
// 30..38, 0 is 39), 512..516 mouse buttons, 517/518 wheel up/down, 519..521
// CTRL, SHIFT and ALT (left and right share a code), -1 no key. 0 is never
// produced.
//
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qm {

struct CommandSystem;

constexpr int KEY_NONE = -1;
constexpr int KEY_MOUSE1 = 512;
constexpr int KEY_MWHEELUP = 517;
constexpr int KEY_MWHEELDOWN = 518;
constexpr int KEY_CTRL = 519;
constexpr int KEY_SHIFT = 520;
constexpr int KEY_ALT = 521;
constexpr int KEY_CODE_COUNT = 522;

// An empty string is an unbound key.
using Binds = std::array<std::string, KEY_CODE_COUNT>;

struct NamedKey {
  const char* name;  // upper case; punctuation keys are the character itself
  int code;
};

// Every key name other than the single letters and digits.
inline constexpr std::array<NamedKey, 49> NAMED_KEYS = {{
    {"SPACE", 44},     {"ENTER", 40},     {"ESCAPE", 41},     {"TAB", 43},       {"BACKSPACE", 42},
    {"CAPSLOCK", 57},  {"UPARROW", 82},   {"DOWNARROW", 81},  {"LEFTARROW", 80}, {"RIGHTARROW", 79},
    {"INS", 73},       {"DEL", 76},       {"HOME", 74},       {"END", 77},       {"PGUP", 75},
    {"PGDN", 78},      {"`", 53},         {"-", 45},          {"=", 46},         {"[", 47},
    {"]", 48},         {"\\", 49},        {"SEMICOLON", 51},  {"'", 52},         {",", 54},
    {".", 55},         {"/", 56},         {"F1", 58},         {"F2", 59},        {"F3", 60},
    {"F4", 61},        {"F5", 62},        {"F6", 63},         {"F7", 64},        {"F8", 65},
    {"F9", 66},        {"F10", 67},       {"F11", 68},        {"F12", 69},       {"MOUSE1", 512},
    {"MOUSE2", 513},   {"MOUSE3", 514},   {"MOUSE4", 515},    {"MOUSE5", 516},   {"MWHEELUP", 517},
    {"MWHEELDOWN", 518}, {"CTRL", 519},   {"SHIFT", 520},     {"ALT", 521},
}};

// Left/right Ctrl, Shift and Alt fold into one code each; the GUI keys and
// anything outside 1..511 give -1.
int key_from_scancode(int scancode);

// Platform mouse buttons 1 left, 2 middle, 3 right, 4, 5; anything else -1.
int key_from_mouse_button(int button);

// A letter (either case) or digit, a NAMED_KEYS name in any case, or the
// "KEY<code>" form key_name gives keys without a name; else -1.
int key_from_name(std::string_view name);

// Letters in lower case, digits, the NAMED_KEYS name, else "KEY<code>".
std::string key_name(int code);

// key_name upper-cased, as a key is named on screen ("N", "F3", "MOUSE2"),
// written into out: a frame asks for it and may not allocate.
constexpr size_t KEY_LABEL_BYTES = 16;  // "KEY" and any int with its NUL
void key_label(int code, char (&out)[KEY_LABEL_BYTES]);

// The words a mouse button or a turn of the wheel is named by on screen
// ("Right mouse", "Wheel up": catalogue texts, so translated where shown),
// where key_label's would be a console word; null for any other key.
const char* key_mouse_phrase(int code);

// Fills keys with the two lowest codes whose bind equals command exactly (-1
// when fewer) and returns how many keys hold it, which may exceed two.
int bind_keys_for(std::span<const std::string> binds, std::string_view command, int keys[2]);

// Binds command to key. When previous_key is another valid key that holds the
// same command, it is unbound first, so the action moves to the new key.
void bind_assign(std::span<std::string> binds, std::string_view command, int previous_key, int key);

void bind_clear(std::span<std::string> binds, int key);

// Only the "bind " and "unbind " lines of a config text, unindented, each
// ending in a line feed.
std::string cfg_bind_lines(std::string_view text);

// The bind lines of config.cfg: bind "<key>" "<command>" per bound key in code
// order. Binds that cannot be written inside double quotes (holding a quote,
// carriage return or line feed) are left out and named in *left_out when
// given ("bind w", comma-separated).
std::string binds_to_config(const Binds& binds, std::string* left_out = nullptr);

// Registers bind, unbind, unbindall and bindlist working on binds, which must
// outlive the registration.
void binds_register_commands(CommandSystem& cs, Binds& binds);

// Runs the key's bind for a press (down) or release. A "+" command runs on
// press with the key code as its first argument and its "-" twin on release;
// other commands run on press only.
void binds_key_event(CommandSystem& cs, const Binds& binds, int key, bool down);

}  // namespace qm
