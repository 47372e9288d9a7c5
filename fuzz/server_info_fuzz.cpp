// Info requests and answers come from anyone on the network: the readers must
// take any bytes without a fault, a request they accept must be the one the
// writer makes, an answer they accept must write back to the same bytes, and
// a browser offered the bytes may only take them as an answer to a request it
// made, leaving its rows consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/server_browser.h"
#include "net/server_info.h"

namespace {

void check_text(const char* text, size_t capacity, size_t max) {
  const size_t n = strnlen(text, capacity);
  if (n > max) std::abort();
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) std::abort();
  }
}

void ignore(void*, const qm::NetAddress&, const uint8_t*, size_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t nonce = 0;
  if (qm::read_info_request(data, size, &nonce)) {
    uint8_t again[qm::INFO_REQUEST_BYTES];
    if (qm::write_info_request(again, sizeof again, nonce) != size || std::memcmp(again, data, size) != 0) {
      std::abort();
    }
  }

  qm::ServerInfo info;
  if (qm::read_server_info(data, size, &info)) {
    if (info.version != 1 || info.max_players < info.humans + info.bots) std::abort();
    check_text(info.name, sizeof info.name, qm::SERVER_NAME_MAX);
    check_text(info.map, sizeof info.map, qm::MAP_NAME_MAX);
    // Bytes after a NUL in a text are not kept, so only NUL-free answers
    // write back to the same bytes.
    uint8_t again[qm::SERVER_INFO_MAX];
    const size_t n = qm::write_server_info(again, sizeof again, info);
    if (n == 0 || n > size) std::abort();
    if (n == size && std::memcmp(again, data, size) != 0) std::abort();
  }

  // Three rows asked with nonces 1, 2 and 3 (two share an address); the
  // answer comes from the first address.
  qm::ServerBrowser browser;
  std::vector<qm::ApiServerEntry> entries(3);
  const char* addresses[] = {"127.0.0.1:27100", "127.0.0.1:27100", "10.0.0.2:27015"};
  for (int i = 0; i < 3; ++i) {
    entries[static_cast<size_t>(i)].id = i + 1;
    entries[static_cast<size_t>(i)].address = addresses[i];
  }
  qm::browser_set_directory(browser, entries);
  qm::browser_ask_all(browser, 1000, qm::BrowserSink{nullptr, ignore});
  const qm::NetAddress from = browser.rows[0].net_address;
  const bool taken = qm::browser_receive(browser, from, data, size, 1250);
  int answered = 0;
  for (const qm::BrowserServer& row : browser.rows) {
    if (row.nonce == 0) {
      ++answered;
      if (row.status != qm::BROWSER_ANSWERED && row.status != qm::BROWSER_OTHER_VERSION) std::abort();
      if (row.ping_ms != 250) std::abort();
    }
  }
  if (answered != (taken ? 1 : 0) || browser.rows[2].nonce == 0) std::abort();
  if (taken && qm::browser_people(browser) > 255) std::abort();
  return 0;
}
