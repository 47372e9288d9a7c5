// The drop-down console: shows the command system's log over the top of the
// screen and runs one typed line at a time, with Up and Down recalling
// earlier lines.
//
//   ConsoleUi console;                       // owned by the application
//   console_open(console);                   // the toggle key, or the game itself
//   // inside the frame's Dear ImGui frame:
//   draw_console(console, commands);
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qm {

struct CommandSystem;

// A log line as the console wrapped it: its rows, each the line's bytes
// [begin, end), and the widest's width; with the line's bytes' place and
// length, so that a line changed behind the log's back is wrapped anew.
struct ConsoleRow {
  size_t begin = 0;
  size_t end = 0;
};
struct ConsoleWrapped {
  const char* data = nullptr;
  size_t size = 0;
  std::vector<ConsoleRow> rows;
  float widest = 0.0f;
};

// The input line's capacity, its terminating NUL included.
constexpr int CONSOLE_INPUT_BYTES = 512;

struct ConsoleUi {
  bool open = false;
  bool focus_input = false;            // give the input line the keyboard focus at the next draw
  char input[CONSOLE_INPUT_BYTES] = {};  // NUL-terminated
  std::vector<std::string> history;    // lines entered, oldest first; never trimmed
  int32_t history_pos = -1;            // the history line shown in the input, -1 none
  uint64_t seen_lines = 0;             // log lines at the last scroll to the bottom
  // The text field that had the keyboard when the console opened over it
  // (a Dear ImGui id, 0 none): it has the keyboard again once the console
  // closes.
  uint32_t keyboard_before = 0;
  // The log's lines as last wrapped, oldest first, the first of them the
  // wrapped_from-th line printed (CommandSystem::log_added counts them): a
  // frame wraps only the lines new to it, all of them at a new width or
  // font, and draws only the rows it shows.
  std::deque<ConsoleWrapped> wrapped;
  uint64_t wrapped_from = 0;
  float wrapped_room = 0.0f;
  float wrapped_size = 0.0f;
  const void* wrapped_font = nullptr;
  uint64_t lines_wrapped = 0;  // every line wrapped so far, counted again at each new width
};

// Opens the console with its input line taking the keyboard at the next
// draw: the one way to open it, whether the player asked or the game shows a
// line there, so that what is typed next lands in the console.
void console_open(ConsoleUi& ui);

// Draws the window while it is open and runs a line entered this frame.
// Returns true when a non-empty line was entered; false otherwise and always
// false while closed. Called in every frame, open or not: the frames after
// it closes give the keyboard back to the field it was taken from.
bool draw_console(ConsoleUi& ui, CommandSystem& cs);

}  // namespace qm
