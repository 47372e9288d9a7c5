/*
 * Keeps one row per directory server and asks each over UDP for its info. A request carries a
 * fresh nonce from the browser's counter, and an answer counts only for the row whose outstanding
 * nonce and address it matches. browser_update resends or gives up by the caller's clock.
 * browser_open points the sink at the browser's own socket, and browser_pump drains that socket
 * through browser_receive before running browser_update. browser_set_directory has to run before
 * browser_ask_all, which sends only to rows already held; browser_order and browser_people read
 * the rows without changing them.
 */
#include "net/server_browser.h"

#include <algorithm>
#include <map>

namespace qm {

// Receive buffer size; it is far above SERVER_INFO_MAX, so every answer read_server_info could
// accept fits.
constexpr size_t BROWSER_DATAGRAM_MAX = 1201;

namespace {

// The sink function browser_open installs; the send error is discarded because an unanswered
// request is handled by the time-out path.
void browser_socket_send(void* context, const NetAddress& to, const uint8_t* bytes, size_t length) {
  auto* browser = static_cast<ServerBrowser*>(context);
  std::string ignored;
  udp_send(browser->socket, to, bytes, length, &ignored);
}

// Skips 0 on wrap: after 0xFFFFFFFF comes 1, not 0. This keeps 0 free to mean "no request
// outstanding" in BrowserServer::nonce.
uint32_t take_nonce(ServerBrowser& browser) {
  const uint32_t nonce = browser.next_nonce;
  browser.next_nonce = nonce == 0xFFFFFFFFu ? 1 : nonce + 1;
  return nonce;
}

// Each send replaces the row's nonce and send time, so a late answer to an earlier try no longer
// matches and the ping is measured from the latest try.
void browser_send_request(ServerBrowser& browser, BrowserServer& row, uint32_t now_ms, const BrowserSink& sink) {
  row.nonce = take_nonce(browser);
  row.sent_ms = now_ms;
  uint8_t request[INFO_REQUEST_BYTES];
  const size_t n = write_info_request(request, sizeof request, row.nonce);
  sink.send(sink.context, row.net_address, request, n);
}

// For family 4 only the first four address bytes are compared, so bytes past an IPv4 address
// cannot make the same sender look different.
bool browser_same_sender(const NetAddress& a, const NetAddress& b) {
  const size_t bytes = a.family == 4 ? 4 : a.address_bytes.size();
  return a.family == b.family && a.port == b.port &&
         std::equal(a.address_bytes.begin(), a.address_bytes.begin() + static_cast<std::ptrdiff_t>(bytes),
                    b.address_bytes.begin());
}

// Sort rank for browser_order: answered, then other version, then waiting, then silent (including
// any status not listed).
int status_group(uint8_t status) {
  switch (status) {
    case BROWSER_ANSWERED: return 0;
    case BROWSER_OTHER_VERSION: return 1;
    case BROWSER_WAITING: return 2;
    default: return 3;
  }
}

}  // namespace

// Calling it again while open does nothing. Otherwise it binds an ephemeral port on every local
// interface and points the sink at this browser, which must therefore not move while open.
bool browser_open(ServerBrowser& browser, std::string* error) {
  if (browser.open) return true;
  if (!udp_open(browser.socket, "0.0.0.0", 0, error)) return false;
  browser.open = true;
  browser.sink = BrowserSink{&browser, browser_socket_send};
  return true;
}

// Clearing the sink makes browser_ask_all and browser_update skip sending, while the rows and
// their status stay as they were.
void browser_close(ServerBrowser& browser) {
  if (browser.open) udp_close(browser.socket);
  browser.open = false;
  browser.sink = BrowserSink{};
}

void browser_set_directory(ServerBrowser& browser, const std::vector<ApiServerEntry>& entries) {
  std::vector<BrowserServer> rows;
  rows.reserve(entries.size());
  for (const ApiServerEntry& entry : entries) {
    BrowserServer row;
    // A row carries over only when both id and address match. If the old list holds duplicates,
    // the last match wins because the loop keeps overwriting.
    for (const BrowserServer& old : browser.rows) {
      if (old.entry.id == entry.id && old.entry.address == entry.address) row = old;
    }
    row.entry = entry;
    // Only rows with no parsed address are parsed, with port 0 passed as the default. A
    // carried-over resolved row keeps its status, ping and info.
    if (!row.resolved) {
      row.resolved = net_address_parse(entry.address, 0, &row.net_address);
      row.status = row.resolved ? BROWSER_WAITING : BROWSER_SILENT;
    }
    rows.push_back(std::move(row));
  }
  browser.rows = std::move(rows);
}

void browser_ask_all(ServerBrowser& browser, uint32_t now_ms, const BrowserSink& sink) {
  for (BrowserServer& row : browser.rows) {
    // Resetting tries starts a new round of BROWSER_TRIES. Without a sink, resolved rows are
    // marked waiting but nothing is sent and no nonce is set.
    row.tries = 0;
    if (row.resolved && row.status == BROWSER_SILENT) row.status = BROWSER_WAITING;
    if (!row.resolved || sink.send == nullptr) continue;
    browser_send_request(browser, row, now_ms, sink);
    row.tries = 1;
  }
}

bool browser_receive(ServerBrowser& browser, const NetAddress& from, const uint8_t* bytes, size_t length,
                     uint32_t now_ms) {
  ServerInfo info;
  if (!read_server_info(bytes, length, &info)) return false;
  for (BrowserServer& row : browser.rows) {
    // Rows with nonce 0 are skipped, so a duplicate answer after the first match, or a stray
    // answer carrying nonce 0, is ignored.
    if (!row.resolved || row.nonce == 0 || row.nonce != info.nonce || !browser_same_sender(row.net_address, from)) continue;
    row.info = info;
    // Unsigned subtraction survives clock wrap: sent_ms 4294967000 and now_ms 296 give 592.
    row.ping_ms = static_cast<int32_t>(now_ms - row.sent_ms);
    row.nonce = 0;
    // An answer from a different protocol or movement version still stores its info and ping but
    // is ranked after compatible servers.
    row.status = info.movement == MOVEMENT_VERSION && info.protocol == PROTOCOL_VERSION ? BROWSER_ANSWERED
                                                                                         : BROWSER_OTHER_VERSION;
    return true;
  }
  return false;
}

void browser_update(ServerBrowser& browser, uint32_t now_ms, const BrowserSink& sink) {
  for (BrowserServer& row : browser.rows) {
    // The signed difference keeps the time-out working across wrap. A row with no request
    // outstanding is never timed out.
    if (row.nonce == 0 || static_cast<int32_t>(now_ms - row.sent_ms) < static_cast<int32_t>(BROWSER_RETRY_MS)) {
      continue;
    }
    // With BROWSER_TRIES 3 and BROWSER_RETRY_MS 1000, a row asked at 0 is resent at 1000 and 2000
    // and marked silent at 3000 if nothing came back.
    if (row.tries >= BROWSER_TRIES) {
      row.status = BROWSER_SILENT;
      row.ping_ms = -1;
      row.nonce = 0;
    } else if (row.resolved && sink.send != nullptr) {
      browser_send_request(browser, row, now_ms, sink);
      row.tries += 1;
    }
  }
}

void browser_pump(ServerBrowser& browser, uint32_t now_ms) {
  if (!browser.open) return;
  uint8_t buffer[BROWSER_DATAGRAM_MAX];
  for (int i = 0; i < BROWSER_READS_PER_PUMP; ++i) {
    NetAddress from;
    std::string error;
    const int n = udp_receive(browser.socket, &from, buffer, sizeof buffer, &error);
    // Stops at the first empty read or error, so a quiet socket costs a single call per pump.
    if (n <= 0) break;
    browser_receive(browser, from, buffer, static_cast<size_t>(n), now_ms);
  }
  browser_update(browser, now_ms, browser.sink);
}

std::vector<int> browser_order(const ServerBrowser& browser) {
  // Best ping per region, counting answered rows only. Regions with no answered row are never
  // looked up, because the comparator reaches them only for group 0.
  std::map<std::string, int32_t> region_best;
  for (const BrowserServer& row : browser.rows) {
    if (row.status != BROWSER_ANSWERED) continue;
    const auto it = region_best.find(row.entry.region);
    if (it == region_best.end() || row.ping_ms < it->second) region_best[row.entry.region] = row.ping_ms;
  }
  std::vector<int> order(browser.rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int ia, int ib) {
    const BrowserServer& a = browser.rows[static_cast<size_t>(ia)];
    const BrowserServer& b = browser.rows[static_cast<size_t>(ib)];
    const int ga = status_group(a.status);
    const int gb = status_group(b.status);
    if (ga != gb) return ga < gb;
    // Outside the answered group, rows compare equal, and stable_sort then keeps them in directory
    // order.
    if (ga != 0) return false;
    if (a.entry.region != b.entry.region) {
      // Regions tied on their best ping go by name: compared as equal they
      // would let another region's row fall between two of one region, and
      // a comparison that isn't a strict weak order leaves the sort's result
      // to chance.
      const int32_t best_a = region_best[a.entry.region];
      const int32_t best_b = region_best[b.entry.region];
      if (best_a != best_b) return best_a < best_b;
      return a.entry.region < b.entry.region;
    }
    const int players_a = a.info.humans + a.info.bots;
    const int players_b = b.info.humans + b.info.bots;
    const bool room_a = players_a < a.info.max_players;
    const bool room_b = players_b < b.info.max_players;
    // A row with a free slot comes before a full one. Then more players come first, and lower ping
    // breaks the tie.
    if (room_a != room_b) return room_a;
    if (players_a != players_b) return players_a > players_b;
    return a.ping_ms < b.ping_ms;
  });
  return order;
}

uint32_t browser_people(const ServerBrowser& browser) {
  uint32_t people = 0;
  for (const BrowserServer& row : browser.rows) {
    // Only fully compatible answers count; other-version servers are left out.
    if (row.status == BROWSER_ANSWERED) people += row.info.humans;
  }
  return people;
}

}  // namespace qm
