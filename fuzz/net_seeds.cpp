// Writes seed inputs for the network fuzz targets with the game's own
// writers, so the seeds follow the wire format as it is: one folder per
// target under the folder named on the command line. Same bytes every run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/client_payload.h"
#include "net/connect_token.h"
#include "net/demo_format.h"
#include "net/packets.h"
#include "net/server_payload.h"
#include "tests/net_fixtures.h"
#include "tests/snapshot_fixtures.h"

namespace {

// Creates the folder and writes one file. It returns false if the file can't be opened, a write
// falls short or the close fails. A failed create_directories is ignored here and shows up as the
// open failing, which is the only case that prints a message.
bool write_seed(const std::filesystem::path& folder, const std::string& name, const void* bytes, size_t size) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path path = folder / name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "net_seeds: can't write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes, 1, size, f) == size;
  // The file is closed even after a short write, so the handle is always released, and both steps
  // must succeed.
  return std::fclose(f) == 0 && ok;
}

// Tokens sealed with the key the token target opens with.
bool token_seeds(const std::filesystem::path& folder) {
  // Counting bytes from fixed starts keep every token identical between runs.
  const auto key = qm::test::counting_bytes<32>(0x40);
  const auto id = qm::test::counting_bytes<16>(0xA0);
  const auto nonce = qm::test::counting_bytes<12>(0x10);
  struct Seed {
    const char* file;
    const char* name;
    uint8_t rank, division;
  };
  // One name is 25 characters with a rank and division, and one is short with RANK_NONE.
  const Seed seeds[] = {{"named_ranked.txt", "abcdefghijklmnopqrstuvwxy", 3, 2},
                        {"short_unranked.txt", "Ada", qm::RANK_NONE, 0}};
  for (const Seed& s : seeds) {
    qm::TokenSecrets secrets;
    secrets.user_id = 42;
    // snprintf always terminates, and it cuts a name that is longer than the field.
    std::snprintf(secrets.name, sizeof secrets.name, "%s", s.name);
    secrets.client_key = qm::test::counting_bytes<32>(1);
    secrets.server_key = qm::test::counting_bytes<32>(101);
    secrets.rank = s.rank;
    secrets.division = s.division;
    qm::ConnectToken token;
    // If any token fails to build, token_seeds returns false before writing the rest.
    if (!qm::token_make(&token, secrets, 1, 1'900'000'000, id.data(), key.data(), nonce.data())) return false;
    uint8_t bytes[qm::TOKEN_MAX_BYTES];
    const size_t n = qm::token_write(token, bytes, sizeof bytes);
    // Tokens are stored as base64url text, which is why these seeds are .txt files.
    const std::string text = qm::base64url_encode(bytes, n);
    // n is checked only after encoding, and a zero length still stops the run.
    if (n == 0 || !write_seed(folder, s.file, text.data(), text.size())) return false;
  }
  return true;
}

// Handshake packets, data frames and both payloads, sealed with the keys the
// packet target opens with.
bool packet_seeds(const std::filesystem::path& packets, const std::filesystem::path& client,
                  const std::filesystem::path& server) {
  const auto client_key = qm::test::counting_bytes<32>(1);
  const auto server_key = qm::test::counting_bytes<32>(101);
  const auto random8 = qm::test::counting_bytes<8>(0xC0);
  uint8_t buf[16384];
  size_t n = 0;
  // Each step below is chained as ok && n != 0 && write_seed. After the first failure the writers
  // still run, but no further file is written.
  bool ok = true;

  qm::ConnectRequest request;
  request.sealed_length = 100;
  request.token_id = qm::test::counting_bytes<16>(0xA0);
  n = qm::write_connect_request(buf, sizeof buf, request);
  ok = ok && n != 0 && write_seed(packets, "connect_request.bin", buf, n);

  qm::Challenge challenge;
  challenge.length = 24;
  challenge.bytes = qm::test::counting_bytes<qm::CHALLENGE_MAX>(7);
  // Only 24 of the CHALLENGE_MAX bytes are used, with the server key and random8.
  n = qm::write_challenge(buf, sizeof buf, challenge, server_key.data(), random8.data());
  ok = ok && n != 0 && write_seed(packets, "challenge.bin", buf, n);
  // The response answers that same challenge with the client key, the key the packet target proves
  // responses against.
  n = qm::write_challenge_response(buf, sizeof buf, challenge.bytes.data(), challenge.length, client_key.data(),
                                   random8.data());
  ok = ok && n != 0 && write_seed(packets, "challenge_response.bin", buf, n);

  qm::ConnectAccept accept;
  accept.slot = 5;
  std::snprintf(accept.map, sizeof accept.map, "bot_yard");
  n = qm::write_connect_accept(buf, sizeof buf, accept, server_key.data(), random8.data());
  ok = ok && n != 0 && write_seed(packets, "accept.bin", buf, n);
  // A default-built denial.
  n = qm::write_connect_denied(buf, sizeof buf, qm::ConnectDenied{});
  ok = ok && n != 0 && write_seed(packets, "denied.bin", buf, n);
  n = qm::write_disconnect(buf, sizeof buf, 300, client_key.data());
  ok = ok && n != 0 && write_seed(packets, "disconnect.bin", buf, n);

  qm::DataHeader header;
  // sequence 129, ack 40 and ack_bits 0xFF head both the sealed client frame and the plain
  // payloads below.
  header.sequence = 129;
  header.ack = 40;
  header.ack_bits = 0xFF;
  qm::ClientCommands commands;
  commands.command_count = 2;
  commands.commands[0].tick = 1000;
  commands.commands[1].tick = 1001;
  commands.commands[1].buttons = qm::IN_FORWARD;
  commands.commands[1].analog_side = -300;
  commands.action_count = 2;
  commands.actions[0] = {9, qm::ACTION_BUY, 2, ""};
  commands.actions[1] = {10, qm::ACTION_CHAT, 0, "gg"};
  // The same commands go out twice: sealed for the packet target and unsealed for the
  // client_payload folder.
  n = qm::write_client_data(buf, sizeof buf, header, commands, client_key.data());
  ok = ok && n != 0 && write_seed(packets, "client_data.bin", buf, n);
  n = qm::write_client_payload(buf, sizeof buf, header, commands);
  ok = ok && n != 0 && write_seed(client, "commands.bin", buf, n);

  const auto busy = std::make_unique<qm::Snapshot>(qm::test::snapshot_busy(12));
  int written = 0;
  // The writer is told the buffer holds 1231 bytes rather than the full 16384, so the datagram it
  // writes for the 12-player busy snapshot stays within that size.
  n = qm::write_server_data_fitted(buf, 1231, header, *busy, 1, server_key.data(), &written);
  ok = ok && n != 0 && write_seed(packets, "server_data.bin", buf, n);
  n = qm::write_server_payload(buf, sizeof buf, header, *busy);
  ok = ok && n != 0 && write_seed(server, "busy.bin", buf, n);
  const auto full = std::make_unique<qm::Snapshot>(qm::test::snapshot_full());
  n = qm::write_server_payload(buf, sizeof buf, header, *full);
  ok = ok && n != 0 && write_seed(server, "full.bin", buf, n);
  // The default snapshot becomes a third server payload seed, alongside the busy and full ones.
  n = qm::write_server_payload(buf, sizeof buf, header, qm::Snapshot{});
  ok = ok && n != 0 && write_seed(server, "default.bin", buf, n);
  return ok;
}

// Short demos: a local game's with changing world records, and
// an online game's of format 2 with input-only frames between snapshots.
bool demo_seeds(const std::filesystem::path& folder) {
  struct Seed {
    const char* file;
    uint16_t format;
    uint8_t flags;
    int ticks;
    int snapshot_every;
    bool world;
  };
  // The first demo is format 4, flags 3, with 60 ticks that each carry a snapshot and world
  // records. The second is format 2, flags 0, with 12 ticks, a snapshot every third tick, and no
  // world.
  const Seed seeds[] = {{"new_game.qmdemo", 4, 3, 60, 1, true}, {"online_v2.qmdemo", 2, 0, 12, 3, false}};
  auto encoder = std::make_unique<qm::DemoEncoder>();
  auto snap = std::make_unique<qm::Snapshot>();
  for (const Seed& s : seeds) {
    *encoder = qm::DemoEncoder{};
    qm::DemoHeader header;
    header.format = s.format;
    header.time = 1'765'000'000;
    header.map = "bot_yard";
    header.title = "seed";
    header.player = "Ada";
    header.flags = s.flags;
    std::vector<uint8_t> file(qm::DEMO_HEADER_MAX);
    // The header is written into a DEMO_HEADER_MAX buffer and then cut to the written length. A
    // zero length leaves the vector empty, which counts as failure.
    file.resize(qm::demo_write_header(file.data(), file.size(), header));
    if (file.empty()) return false;
    qm::DemoWorld world;
    std::vector<uint8_t> frame(qm::DEMO_FRAME_MAX);
    for (int t = 0; t < s.ticks; ++t) {
      // With snapshot_every 3, ticks 0, 3, 6 and 9 of 12 carry snapshots. The rest are input-only
      // frames.
      const bool with_snapshot = t % s.snapshot_every == 0;
      if (with_snapshot) {
        *snap = qm::test::snapshot_busy(1 + t % 5);
        snap->server_tick = static_cast<uint32_t>(2000 + t);
      }
      // Weather steps 0, 1, 2 across the 60 ticks, so the world record changes twice.
      world.weather = static_cast<uint8_t>(t / 20);
      qm::MoveInput input;
      input.buttons = static_cast<uint16_t>(t);
      input.key_quarters = {static_cast<uint8_t>(t % 5), 0, 4, 0};
      input.analog_side = static_cast<int16_t>(-t);
      const size_t n =
          qm::demo_encode_frame(*encoder, static_cast<uint32_t>(2000 + t), input, 1, with_snapshot ? snap.get() : nullptr,
                                0, 0, frame.data(), frame.size(), s.world ? &world : nullptr);
      if (n == 0) return false;
      // Only the n bytes actually encoded are appended after the header.
      file.insert(file.end(), frame.begin(), frame.begin() + static_cast<long>(n));
    }
    if (!write_seed(folder, s.file, file.data(), file.size())) return false;
  }
  return true;
}

// Runs of snapshots for the online tick: busy ones moving on, a jump back in
// time, and the full one, each record a buttons byte, a 16-bit length and
// the payload.
bool mirror_seeds(const std::filesystem::path& folder) {
  std::vector<uint8_t> run;
  uint8_t buf[16384];
  auto snap = std::make_unique<qm::Snapshot>();
  // Each record is a buttons byte, the length low byte then high byte, then the payload. Payloads
  // over 0xFFFF are refused because the length field is 16 bits.
  const auto add = [&](const qm::Snapshot& s, uint8_t buttons) {
    const size_t n = qm::write_server_payload(buf, sizeof buf, qm::DataHeader{}, s);
    if (n == 0 || n > 0xFFFF) return false;
    run.push_back(buttons);
    run.push_back(static_cast<uint8_t>(n & 0xFF));
    run.push_back(static_cast<uint8_t>(n >> 8));
    run.insert(run.end(), buf, buf + n);
    return true;
  };
  for (int t = 0; t < 6; ++t) {
    *snap = qm::test::snapshot_busy(8 + t);
    // Server ticks run 5000, 5002, 5004, 5006, then 5001 at t = 4 (5008 − 7), then 5010.
    snap->server_tick = static_cast<uint32_t>(5000 + t * 2 - (t == 4 ? 7 : 0));
    snap->last_command_tick = static_cast<uint32_t>(1000 + t);
    // place_serial is 0 for the first three records and 1 for the last three.
    snap->place_serial = static_cast<uint8_t>(t / 3);
    // Every player moves 300 units further along x on each record.
    for (int i = 0; i < snap->player_count; ++i) snap->players[static_cast<size_t>(i)].position[0] += t * 300;
    // Buttons are 0, 17, 34, 51, 68 and 85.
    if (!add(*snap, static_cast<uint8_t>(t * 17))) return false;
  }
  *snap = qm::test::snapshot_full();
  // The full snapshot is the seventh record, with buttons 0x30, and the whole run is saved as one
  // file.
  if (!add(*snap, 0x30) || !write_seed(folder, "busy_run.bin", run.data(), run.size())) return false;
  return true;
}

}  // namespace

// Takes exactly one folder argument and writes each target's seeds into a subfolder of it,
// returning 1 at the first failure.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: net_seeds <folder>\n");
    return 1;
  }
  const std::filesystem::path root = argv[1];
  if (!token_seeds(root / "token")) return 1;
  // Both packet_seeds calls write identical bytes to client_payload and server_payload, so the
  // second call just rewrites the same files.
  if (!packet_seeds(root / "net_packet", root / "client_payload", root / "server_payload")) return 1;
  // The connection client takes the same datagrams in each of its states.
  if (!packet_seeds(root / "net_client", root / "client_payload", root / "server_payload")) return 1;
  if (!demo_seeds(root / "demo_format")) return 1;
  // The demo format reader and the demo player each get the same two demos.
  if (!demo_seeds(root / "demo")) return 1;
  if (!mirror_seeds(root / "net_mirror")) return 1;
  return 0;
}
