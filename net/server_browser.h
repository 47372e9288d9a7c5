// The server list's network side: one row per server of the directory, each
// asked for its info over UDP with a fresh nonce, answers matched by address
// and nonce, unanswered requests retried twice a second apart, silent servers
// marked, and the rows in the order the lobby shows them.
//
//   ServerBrowser browser;
//   std::string err;
//   if (!browser_open(browser, &err)) show(err);
//   browser_set_directory(browser, directory.servers);
//   browser_ask_all(browser, now_ms, browser.sink);
//   each frame: browser_pump(browser, now_ms);
//   for (int i : browser_order(browser)) draw(browser.rows[i]);
//   browser_close(browser);
//
// Main thread only; time is the caller's wrapping millisecond clock. The
// browser's sink points at the browser itself: it stays where it was opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/server_entry.h"
#include "net/server_info.h"
#include "net/udp_socket.h"

namespace qm {

constexpr uint32_t BROWSER_RETRY_MS = 1000;
constexpr uint32_t BROWSER_TRIES = 3;
// Datagrams taken in one pump; a flood waits for the next frames rather than
// holding this one.
constexpr int BROWSER_READS_PER_PUMP = 1024;

enum BrowserStatus : uint8_t {
  BROWSER_WAITING = 0,
  BROWSER_ANSWERED = 1,
  BROWSER_OTHER_VERSION = 2,
  BROWSER_SILENT = 3,  // no answer, or an address that does not parse
};

// Sends one datagram; errors are the sender's to ignore.
struct BrowserSink {
  void* context = nullptr;
  void (*send)(void* context, const NetAddress& to, const uint8_t* bytes, size_t length) = nullptr;
};

struct BrowserServer {
  ApiServerEntry entry;
  NetAddress net_address;
  bool resolved = false;
  uint8_t status = BROWSER_WAITING;
  ServerInfo info;      // the last answer
  int32_t ping_ms = -1;  // -1 before an answer and after a time-out
  uint32_t nonce = 0;    // of the request outstanding; 0 when none is
  uint32_t sent_ms = 0;
  uint32_t tries = 0;  // requests in this round of asking
};

struct ServerBrowser {
  std::vector<BrowserServer> rows;  // in the directory's order
  uint32_t next_nonce = 1;          // never 0
  UdpSocket socket;
  bool open = false;
  BrowserSink sink;  // the socket while open
};

bool browser_open(ServerBrowser& browser, std::string* error);
void browser_close(ServerBrowser& browser);
// Rows of servers with the same id and address keep what was learned of them;
// a changed address starts over; names, regions and slots come from the entries.
void browser_set_directory(ServerBrowser& browser, const std::vector<ApiServerEntry>& entries);
// A fresh request to every resolved row; silent rows wait again.
void browser_ask_all(ServerBrowser& browser, uint32_t now_ms, const BrowserSink& sink);
// Takes waiting datagrams (at most BROWSER_READS_PER_PUMP), then time-outs and
// resends; nothing while closed.
void browser_pump(ServerBrowser& browser, uint32_t now_ms);
// The time-out and resend step alone, through the given sink.
void browser_update(ServerBrowser& browser, uint32_t now_ms, const BrowserSink& sink);
// True when the datagram answered a row's outstanding request.
bool browser_receive(ServerBrowser& browser, const NetAddress& from, const uint8_t* bytes, size_t length,
                     uint32_t now_ms);
// Row indices: answered first (grouped by region, best region first and
// regions of one best ping by name, servers with room before full ones, more
// players, lower ping), then other versions, waiting, silent; stable.
std::vector<int> browser_order(const ServerBrowser& browser);
// Humans on the answered, compatible rows.
uint32_t browser_people(const ServerBrowser& browser);

}  // namespace qm
