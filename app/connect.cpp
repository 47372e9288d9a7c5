// Connecting to a server: the address becomes a connect token (the service's
// for a signed-in player, the game's own for a server on this machine), the
// token a connection whose handshake the frame loop pumps, and a joined
// connection the running map. The same frame step watches the online game
// and goes back to the main menu when it ends.
#include <cstdio>
#include <ctime>

#include "app/app.h"
#include "core/cvar_read.h"
#include "core/platform.h"
#include "net/crypto.h"
#include "online/api_answers.h"
#include "online/api_request.h"
#include "online/json_body.h"
#include "online/token_file.h"

namespace qm {

constexpr size_t SERVICE_ADDRESS_MAX = 63;
// The name used when no "name" cvar exists.
constexpr const char* DEFAULT_PLAYER_NAME = "New Morvandel Player";

namespace {

// A failure shows: in the lobby's status line when the lobby started the
// connect, else in the console.
void connect_failed(App& app) {
  // The console is opened so the failure line printed there is seen.
  if (app.connect_in_lobby) {
    app.lobby.status_failed = true;
  } else {
    console_open(app.console);
  }
}

// An address that doesn't parse counts as not on this machine. For IPv4, any address starting with
// 127 counts; for IPv6, only ::1.
bool loopback(const std::string& text) {
  NetAddress a;
  if (!net_address_parse(text, NET_DEFAULT_PORT, &a)) return false;
  if (a.family == 4) return a.address_bytes[0] == 127;
  static const std::array<uint8_t, 16> ONE = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return a.family == 6 && a.address_bytes == ONE;
}

// Nanoseconds to milliseconds, kept in 32 bits, so the value wraps after 2^32 ms, about 49.7 days.
uint32_t clock_ms(uint64_t now_ns) { return static_cast<uint32_t>(now_ns / 1000000u); }

bool starts_female(const Cvar* cvar) { return cvar != nullptr && cvar->text.rfind("female_", 0) == 0; }

// Bit 1 marks a female troll, bit 2 a female hunter, and bit 4 cl_righthand 0. For example, both
// models female with cl_righthand 1 gives 3.
uint8_t looks_bits(const App& app) {
  uint8_t looks = 0;
  if (starts_female(app.cvars.cl_character_troll)) looks |= 1;
  if (starts_female(app.cvars.cl_character_hunter)) looks |= 2;
  if (app.cvars.cl_righthand != nullptr && app.cvars.cl_righthand->value == 0.0f) looks |= 4;
  return looks;
}

// Clears both the parsed token and its raw bytes. It is called before and after each use, so
// neither outlives a connect attempt.
void wipe_token(App& app) {
  secret_wipe(&app.connect_token, sizeof app.connect_token);
  secret_wipe(app.connect_token_bytes.data(), app.connect_token_bytes.size());
}

void close_connecting(App& app) {
  if (!app.connecting) return;
  net_play_close(*app.connecting);
  app.connecting.reset();
}

void drop_token_request(App& app) {
  app.token_call.reset();
  app.token_pending = false;
}

// The service is asked about the address the game will reach, not the name typed.
std::string service_address(const std::string& text) {
  NetAddress a;
  // An address that doesn't parse as IPv4 is sent as typed, cut to 63 characters. A parsed IPv4
  // address is rewritten as a dotted quad with its port, so an address typed without a port is
  // sent with NET_DEFAULT_PORT.
  if (!net_address_parse(text, NET_DEFAULT_PORT, &a) || a.family != 4) return text.substr(0, SERVICE_ADDRESS_MAX);
  char line[SERVICE_ADDRESS_MAX + 1];
  std::snprintf(line, sizeof line, "%u.%u.%u.%u:%u", a.address_bytes[0], a.address_bytes[1], a.address_bytes[2],
                a.address_bytes[3], a.port);
  return line;
}

std::string sign_in_token(const App& app) {
  // The signed-in account's token in memory comes first, then the saved token file. A saved token
  // that loaded with an error counts as none.
  if (!app.account.token.empty()) return app.account.token;
  const SavedToken saved = token_load(user_dir());
  return saved.ok && saved.error.empty() ? saved.token : std::string();
}

// Branch A: the connect-token answer.
void take_token_answer(App& app) {
  HttpResponse answer;
  // Returns early until the call finishes; token_pending stays true, so connect_poll keeps coming
  // back here.
  if (!http_poll(app.token_call, &answer)) return;
  app.token_pending = false;
  wipe_token(app);
  std::string words;
  if (answer.status == 200 || answer.status == 201) {
    ApiConnectToken decoded = decode_connect_token(answer.body);
    size_t length = 0;
    // Usable only if decoding, base64url decoding and token reading all succeed; the first one
    // that fails skips the rest.
    const bool usable = decoded.ok &&
                        base64url_decode(decoded.token, app.connect_token_bytes.data(),
                                         app.connect_token_bytes.size(), &length) &&
                        token_read(app.connect_token_bytes.data(), length, &app.connect_token);
    // The intermediate copies are wiped whatever the outcome, before the token is used or refused.
    secret_wipe(app.connect_token_bytes.data(), app.connect_token_bytes.size());
    secret_wipe(decoded.token.data(), decoded.token.size());
    secret_wipe(answer.body.data(), answer.body.size());
    if (usable) {
      start_connecting(app, app.connect_address, app.connect_token);
      wipe_token(app);
      return;
    }
    wipe_token(app);
    words = "the API's token wasn't readable";
  } else {
    words = connect_refusal_words(answer.status, answer.body, answer.error);
  }
  // Falling back to the game's own token is only done for a server on this machine; any other
  // address fails with the service's reason.
  if (loopback(app.connect_address)) {
    connect_say(app, "connect: no token from the API (" + words + "): connecting with the game's own token (sv_open)");
    connect_open(app, app.connect_address);
    return;
  }
  connect_say(app, "connect: QM-NET-14 " + app.connect_address + ": " + words);
  connect_failed(app);
}

// Branch B: the handshake of the connection being opened.
void pump_connecting(App& app, uint64_t now_ns) {
  NetPlay& play = *app.connecting;
  // Pumps the handshake first, then reads the state it left.
  net_play_pump(play, clock_ms(now_ns));
  std::string line;
  char text[200];
  switch (play.client.state) {
    case NET_CLIENT_TIMED_OUT:
      line = "QM-NET-04 " + app.connect_address + " didn't let us in within 5 s: " + net_play_handshake_report(play);
      break;
    case NET_CLIENT_DENIED:
      if (play.client.denied.reason == DENY_VERSION) {
        std::snprintf(text, sizeof text, "QM-NET-03 %s runs protocol %u, movement %u; this game %u, %u: update the game",
                      app.connect_address.c_str(), static_cast<unsigned>(play.client.denied.protocol),
                      static_cast<unsigned>(play.client.denied.movement), static_cast<unsigned>(PROTOCOL_VERSION),
                      static_cast<unsigned>(MOVEMENT_VERSION));
      } else {
        std::snprintf(text, sizeof text, "QM-NET-09 %s is full", app.connect_address.c_str());
        // The list should show the server's new count.
        std::string ignored;
        // Refreshes the server list only if it was already loaded; a refresh that can't start is
        // ignored.
        if (app.lobby.directory_state == LOBBY_LOADED) {
          lobby_request(app, "/v1/servers/directory", app.directory_call, &ignored);
        }
      }
      line = text;
      break;
    case NET_CLIENT_CONNECTED: {
      const std::string map = play.client.accept.map;
      const MapEntry* found = nullptr;
      // If two entries share a name, the last one wins.
      for (const MapEntry& entry : app.maps) {
        if (entry.name == map) found = &entry;
      }
      if (found == nullptr) {
        line = "QM-NET-10 " + app.connect_address + " runs the map " + map +
               ", which this game doesn't have: update the game";
        break;
      }
      connect_say(app, "connect: on " + app.connect_address + ", map " + map);
      app.connect_in_lobby = false;
      app.lobby.status.clear();
      // Takes the connection out of app.connecting, so later polls stop pumping it and the failure
      // path below never closes it.
      std::unique_ptr<NetPlay> joined = std::move(app.connecting);
      // A copy, so the entry doesn't refer into app.maps while open_map runs.
      const MapEntry entry = *found;
      if (open_map(app, entry)) {
        session_attach_net(*app.session, std::move(joined));
        if (app.cvars.cl_demo_autorecord != nullptr && app.cvars.cl_demo_autorecord->value != 0.0f) {
          start_recording(app, "", true);
        }
      } else {
        net_play_close(*joined);  // open_map said why and opened the console
      }
      return;
    }
    // Still handshaking: nothing to report this frame.
    default:
      return;
  }
  // The shared end for a timeout, a denial or a missing map: report, close, then fail.
  connect_say(app, line);
  close_connecting(app);
  connect_failed(app);
}

}  // namespace

// Every line goes to the console; in the lobby it also becomes the status line and clears the
// failed flag. connect_failed therefore has to come after connect_say to leave the status marked
// as failed.
void connect_say(App& app, const std::string& line) {
  console_print(app.commands, line);
  if (app.connect_in_lobby) {
    app.lobby.status = line;
    app.lobby.status_failed = false;
  }
}

// Cancels any connection being opened and any pending token request, and leaves the current map,
// before the new address is tried.
void connect_to(App& app, const std::string& address) {
  close_connecting(app);
  drop_token_request(app);
  if (app.session) leave_map(app);
  app.connect_address = address;
  NetAddress parsed;
  if (!net_address_parse(address, NET_DEFAULT_PORT, &parsed)) {
    connect_say(app, "connect: QM-NET-08 \"" + address + "\" isn't an address (a host or IPv4, then an optional :port)");
    connect_failed(app);
    return;
  }
  const bool on_this_machine = loopback(address);
  const std::string token = sign_in_token(app);
  if (!token.empty()) {
    const std::string for_service = service_address(address);
    HttpRequest request;
    std::string reason;
    // With a sign-in token, the connect token is asked for asynchronously; take_token_answer
    // carries on once the answer arrives.
    if (api_request(app.cvars, "POST", "/v1/me/connect-token", json_connect_token_body(for_service), token, &request,
                    &reason)) {
      app.token_call = http_start(std::move(request));
      app.token_pending = true;
      connect_say(app, "connect: asking for a connect token for " + for_service + "...");
      return;
    }
    // The request couldn't be built: only a server on this machine falls back to the game's own
    // token.
    if (on_this_machine) {
      connect_say(app, "connect: " + reason + ": connecting with the game's own token (sv_open)");
      connect_open(app, address);
    } else {
      connect_say(app, "connect: QM-NET-14 " + reason);
      connect_failed(app);
    }
    return;
  }
  if (on_this_machine) {
    connect_say(app, "connect: not signed in: connecting with the game's own token (a test server on this machine, sv_open 1)");
    connect_open(app, address);
    return;
  }
  connect_say(app, "connect: QM-NET-14 sign in first (Ranked & PvP in the main menu): playing online needs your account");
  connect_failed(app);
}

void connect_open(App& app, const std::string& address) {
  const Cvar* name = cvar_find(app.commands.cvars, "name");
  std::string reason;
  wipe_token(app);
  // The game's own token is built from the player's name and the current time in seconds.
  if (!net_play_open_token(&app.connect_token, name != nullptr ? name->text : DEFAULT_PLAYER_NAME,
                           static_cast<uint64_t>(std::time(nullptr)), &reason)) {
    wipe_token(app);
    connect_say(app, "connect: " + reason);
    connect_failed(app);
    return;
  }
  start_connecting(app, address, app.connect_token);
  wipe_token(app);
}

void start_connecting(App& app, const std::string& address, const ConnectToken& token) {
  auto play = std::make_unique<NetPlay>();
  // Falls back to 30 s and 3 when the cvars are absent. For example, cl_timeout 30 gives
  // timeout_ms 30000.
  const float timeout_s = app.cvars.cl_timeout != nullptr ? app.cvars.cl_timeout->value : 30.0f;
  const float redundancy = app.cvars.net_cmd_redundancy != nullptr ? app.cvars.net_cmd_redundancy->value : 3.0f;
  play->client.timeout_ms = static_cast<uint32_t>(truncate_i32(timeout_s * 1000.0f));
  play->client.commands_per_packet = truncate_i32(redundancy);
  std::string reason;
  if (!net_play_open(*play, address, token, looks_bits(app), clock_ms(game_clock_now_ns(app.clock)), &reason)) {
    connect_say(app, "connect: " + reason);
    connect_failed(app);
    return;
  }
  // An older connection is closed only once the new one has opened.
  close_connecting(app);
  app.connecting = std::move(play);
  connect_say(app, "connect: connecting to " + address + "...");
}

void connect_poll(App& app, uint64_t now_ns) {
  // Handles one stage per frame, in this order: a pending token answer, then the handshake, then
  // the state of the running online game.
  if (app.token_pending) {
    take_token_answer(app);
    return;
  }
  if (app.connecting) {
    pump_connecting(app, now_ns);
    return;
  }
  if (!app.session) return;
  // Any other status means the game is still on, and nothing is done.
  const uint8_t status = session_net_status(*app.session);
  if (status == NET_CLIENT_TIMED_OUT) {
    connect_say(app, "QM-NET-04 lost the connection: nothing heard from the server for cl_timeout");
  } else if (status == NET_CLIENT_DISCONNECTED) {
    connect_say(app, "connect: the server ended the game (it stopped, or dropped you)");
  } else {
    return;
  }
  leave_map(app);
  connect_failed(app);
}

// A GET request without a sign-in token. The slot is replaced by the new call, and on failure
// *error says why and the slot is left untouched.
bool lobby_request(App& app, const std::string& path, HttpCall& slot, std::string* error) {
  HttpRequest request;
  if (!api_request(app.cvars, "GET", path, "", "", &request, error)) return false;
  slot = http_start(std::move(request));
  return true;
}

}  // namespace qm
