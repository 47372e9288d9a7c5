// test labels: threads
// Connecting to a server: the flow's lines and failure marks, the connect
// token from a local HTTP service or the game's own, the handshake pumped
// frame by frame against the loopback test server and a fake one that
// denies, and, on a real window, joining and losing an online game.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "core/nickname.h"
#include "core/platform.h"
#include "net/crypto.h"
#include "net/demo_recorder.h"
#include "online/token_file.h"
#include "tests/gpu_fixture.h"
#include "tests/http_service.h"
#include "tests/log_catch.h"
#include "tests/net_fixtures.h"
#include "tests/test_game_server.h"
#include "tests/test_paths.h"
#include "tests/wait_for.h"

namespace qm::connect_test {
namespace {

const std::array<uint8_t, 32> SERVICE_KEY = test::counting_bytes<32>(0x70);
const std::string SIGN_IN = "qm_" + std::string(43, 'S');

std::string yard_map() {
  std::ifstream in(test_source_dir() + "/tests/maps/bot_yard.map", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

MapEntry yard_entry() {
  return MapEntry{"bot_yard", "bot yard", test_source_dir() + "/tests/maps/bot_yard.map"};
}

// A connect token the test server's key opens, as the service would send it.
std::string service_token_text(const std::array<uint8_t, 32>& key) {
  TokenSecrets secrets;
  std::snprintf(secrets.name, sizeof secrets.name, "Ada");
  secrets.client_key = test::counting_bytes<32>(1);
  secrets.server_key = test::counting_bytes<32>(101);
  ConnectToken token;
  const auto id = test::counting_bytes<16>(3);
  const auto nonce = test::counting_bytes<12>(9);
  EXPECT_TRUE(token_make(&token, secrets, 7, 4000000000ull, id.data(), key.data(), nonce.data()));
  uint8_t bytes[TOKEN_MAX_BYTES];
  const size_t n = token_write(token, bytes, sizeof bytes);
  return base64url_encode(bytes, n);
}

bool all_zero(const void* bytes, size_t n) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  return std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
}

// No token held: every field as in a token never filled. Field by field, as
// the padding between them is no part of the token and holds whatever the
// memory held before.
bool token_empty(const ConnectToken& t) {
  const ConnectToken none;
  return t.value == none.value && t.expiry == none.expiry && t.token_id == none.token_id &&
         t.client_key == none.client_key && t.server_key == none.server_key && t.token_nonce == none.token_nonce &&
         t.sealed_length == none.sealed_length && t.sealed == none.sealed && t.tag == none.tag;
}

// The shell without a window: enough for every step short of opening the map.
class ConnectFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    command_system_init(app_.commands);
    app_.cvars = register_client_cvars(app_.commands);
    nickname_register_cvar(app_.commands.cvars);
    register_app_commands(app_);
    token_forget(user_dir());
    std::string err;
    ASSERT_TRUE(http_service_start(service_, &err)) << err;
    run("cl_api_url \"" + http_service_url(service_) + "\"");
  }
  void TearDown() override {
    if (app_.connecting) net_play_close(*app_.connecting);
    token_forget(user_dir());
  }
  void run(const std::string& line) { command_execute(app_.commands, line); }
  std::vector<std::string> lines() const { return {app_.commands.log.begin(), app_.commands.log.end()}; }
  std::string last() const { return app_.commands.log.empty() ? "" : app_.commands.log.back(); }
  uint64_t now() { return game_clock_now_ns(app_.clock); }
  // Frames until the token request is answered; false after the tests'
  // deadline.
  bool until_token_answered() {
    return !app_.token_pending ||
           test::wait_for(test::WAIT_SECONDS, [&] { connect_poll(app_, now()); }, [&] { return !app_.token_pending; });
  }
  // Frames of the connection being opened with the server stepped between them.
  void handshake(TestGameServer* host, int frames = 100) {
    for (int i = 0; i < frames && app_.connecting; ++i) {
      connect_poll(app_, now());
      if (host != nullptr) test_server_step(*host, static_cast<uint32_t>(now() / 1000000u));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::vector<HttpRecord> token_requests() { return http_service_requests(service_); }

  HttpService service_;
  App app_;
};

TEST_F(ConnectFlow, WithoutASignInOnlyThisMachineIsReached) {
  struct Case {
    const char* address;
    bool lobby;
    const char* line;
    bool connecting;
  };
  const Case cases[] = {
      {"127.0.0.1:99999", false,
       "connect: QM-NET-08 \"127.0.0.1:99999\" isn't an address (a host or IPv4, then an optional :port)", false},
      {"127.0.0.1:99999", true,
       "connect: QM-NET-08 \"127.0.0.1:99999\" isn't an address (a host or IPv4, then an optional :port)", false},
      {"10.20.30.40:27100", false,
       "connect: QM-NET-14 sign in first (Ranked & PvP in the main menu): playing online needs your account", false},
      {"10.20.30.40", true,
       "connect: QM-NET-14 sign in first (Ranked & PvP in the main menu): playing online needs your account", false},
      {"127.0.0.1:27199", false, "connect: connecting to 127.0.0.1:27199...", true},
      {"127.5.6.7", true, "connect: connecting to 127.5.6.7...", true},
  };
  for (const Case& c : cases) {
    app_.commands.log.clear();
    app_.console = ConsoleUi{};
    app_.lobby = RankedLobby{};
    app_.connect_in_lobby = c.lobby;
    connect_to(app_, c.address);
    const bool failed = !c.connecting;
    EXPECT_EQ(last(), c.line) << c.address;
    if (c.connecting) {
      ASSERT_EQ(app_.commands.log.size(), 2u);
      EXPECT_EQ(app_.commands.log[0],
                "connect: not signed in: connecting with the game's own token (a test server on this machine, sv_open 1)");
    }
    EXPECT_EQ(app_.connecting != nullptr, c.connecting) << c.address;
    EXPECT_EQ(app_.console.open, failed && !c.lobby) << c.address;
    EXPECT_EQ(app_.console.focus_input, app_.console.open) << c.address;
    EXPECT_EQ(app_.lobby.status_failed, failed && c.lobby) << c.address;
    EXPECT_EQ(app_.lobby.status, c.lobby ? c.line : "") << c.address;
    EXPECT_EQ(app_.connect_address, c.address);
    EXPECT_TRUE(token_empty(app_.connect_token)) << c.address;
    EXPECT_TRUE(token_requests().empty());
  }

  // disconnect while connecting stops it.
  run("disconnect");
  EXPECT_FALSE(app_.connecting);
  EXPECT_EQ(last(), "connect: stopped connecting to 127.5.6.7");
  // The connect command: its usage, and the console alone hears it.
  app_.connect_in_lobby = true;
  run("connect");
  EXPECT_EQ(last(), "usage: connect <address>[:port] (port 27100 when left out)");
  run("connect 10.0.0.1 extra words");
  EXPECT_FALSE(app_.connect_in_lobby);
  EXPECT_EQ(app_.connect_address, "10.0.0.1");
}

TEST_F(ConnectFlow, ASignedInPlayerAsksTheServiceForTheResolvedAddress) {
  HttpRoute slow;
  slow.status = 401;
  slow.body = "{}";
  slow.delay_ms = 200;
  http_service_route(service_, "/v1/me/connect-token", slow);
  app_.account.token = SIGN_IN;
  connect_to(app_, "localhost");
  EXPECT_TRUE(app_.token_pending);
  EXPECT_EQ(last(), "connect: asking for a connect token for 127.0.0.1:27100...");
  // While the answer is awaited nothing else of the flow runs.
  for (int i = 0; i < 5; ++i) connect_poll(app_, now());
  EXPECT_FALSE(app_.connecting);
  // A new connect drops the request: its answer is never used.
  connect_to(app_, "127.0.0.1:bad");
  EXPECT_FALSE(app_.token_pending);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  connect_poll(app_, now());
  EXPECT_FALSE(app_.connecting);
  EXPECT_EQ(last().rfind("connect: QM-NET-08", 0), 0u) << last();

  const std::vector<HttpRecord> seen = token_requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method + " " + seen[0].target, "POST /v1/me/connect-token");
  EXPECT_EQ(seen[0].body, R"({"address":"127.0.0.1:27100"})");
  EXPECT_NE(seen[0].head.find("Authorization: Bearer " + SIGN_IN + "\r\n"), std::string::npos);

  // The token file serves when the account state has none.
  app_.account.token.clear();
  std::string err;
  ASSERT_TRUE(token_save(user_dir(), SIGN_IN, &err));
  connect_to(app_, "127.0.0.1:4321");
  EXPECT_TRUE(app_.token_pending);
  EXPECT_EQ(last(), "connect: asking for a connect token for 127.0.0.1:4321...");
}

TEST_F(ConnectFlow, EachTokenAnswerAndItsWords) {
  const std::string good = service_token_text(SERVICE_KEY);
  struct Case {
    const char* what;
    int32_t status;
    std::string body;
    const char* address;
    std::string line;  // said once the answer came
    bool connecting;
  };
  const Case cases[] = {
      {"200", 200, "{\"token\":\"" + good + "\"}", "127.0.0.1:27111", "connect: connecting to 127.0.0.1:27111...", true},
      {"201", 201, "{\"token\":\"" + good + "\"}", "127.0.0.1:27112", "connect: connecting to 127.0.0.1:27112...",
       true},
      {"401 on loopback", 401, "{}", "127.0.0.1:27111",
       "connect: no token from the API (your sign-in has expired: sign in again (Ranked & PvP in the main menu)): "
       "connecting with the game's own token (sv_open)",
       true},
      {"401 elsewhere", 401, "{}", "10.9.9.9",
       "connect: QM-NET-14 10.9.9.9: your sign-in has expired: sign in again (Ranked & PvP in the main menu)", false},
      {"refused", 404, R"({"error":"server_not_found"})", "10.9.9.9",
       "connect: QM-NET-14 10.9.9.9: no registered server there (API-47)", false},
      {"not base64url", 200, R"({"token":"AAAA"})", "10.9.9.9",
       "connect: QM-NET-14 10.9.9.9: the API's token wasn't readable", false},
      {"not a token", 200, "{\"token\":\"" + good.substr(0, 40) + "\"}", "10.9.9.9",
       "connect: QM-NET-14 10.9.9.9: the API's token wasn't readable", false},
      {"no body", 200, "", "127.0.0.1:27111",
       "connect: no token from the API (the API's token wasn't readable): connecting with the game's own token (sv_open)",
       true},
  };
  app_.account.token = SIGN_IN;
  for (const Case& c : cases) {
    HttpRoute route;
    route.status = c.status;
    route.body = c.body;
    http_service_route(service_, "/v1/me/connect-token", route);
    app_.console.open = false;
    connect_to(app_, c.address);
    ASSERT_TRUE(app_.token_pending) << c.what;
    app_.commands.log.clear();
    ASSERT_TRUE(until_token_answered()) << c.what;
    const std::vector<std::string> said = lines();
    EXPECT_NE(std::find(said.begin(), said.end(), c.line), said.end()) << c.what << ": " << last();
    EXPECT_EQ(app_.connecting != nullptr, c.connecting) << c.what;
    EXPECT_EQ(app_.console.open, !c.connecting) << c.what;
    // Nothing of any token stays behind.
    EXPECT_TRUE(token_empty(app_.connect_token)) << c.what;
    EXPECT_TRUE(all_zero(app_.connect_token_bytes.data(), app_.connect_token_bytes.size())) << c.what;
  }
  // A refused service address falls back on this machine only.
  run("cl_api_url \"http://api.quellmar.example\"");
  connect_to(app_, "127.0.0.1:27111");
  EXPECT_EQ(app_.commands.log[app_.commands.log.size() - 2],
            "connect: cl_api_url isn't https: connecting with the game's own token (sv_open)");
  EXPECT_TRUE(app_.connecting);
  connect_to(app_, "10.9.9.9");
  EXPECT_EQ(last(), "connect: QM-NET-14 cl_api_url isn't https");
  EXPECT_FALSE(app_.connecting);
}

TEST_F(ConnectFlow, TheServicesTokenLetsUsIntoTheServerItWasMadeFor) {
  auto host = std::make_unique<TestGameServer>();
  std::string err;
  ASSERT_TRUE(test_server_start(*host, yard_map(), "bot_yard", SERVICE_KEY, &err)) << err;
  HttpRoute route;
  route.body = "{\"token\":\"" + service_token_text(SERVICE_KEY) + "\"}";
  http_service_route(service_, "/v1/me/connect-token", route);
  app_.account.token = SIGN_IN;
  connect_to(app_, "127.0.0.1:" + std::to_string(host->port));
  ASSERT_TRUE(until_token_answered());
  ASSERT_TRUE(app_.connecting);
  handshake(host.get());
  // No such map here: the game says so and lets the connection go.
  EXPECT_FALSE(app_.connecting);
  EXPECT_EQ(last(), "QM-NET-10 127.0.0.1:" + std::to_string(host->port) +
                        " runs the map bot_yard, which this game doesn't have: update the game");
  EXPECT_TRUE(app_.console.open);
  test_server_stop(*host);
}

TEST_F(ConnectFlow, OneStepAFrameAndTheTokenRequestFirst) {
  auto host = std::make_unique<TestGameServer>();
  std::string err;
  ASSERT_TRUE(test_server_start(*host, yard_map(), "bot_yard", OPEN_TOKEN_KEY, &err)) << err;
  connect_to(app_, "127.0.0.1:" + std::to_string(host->port));
  ASSERT_TRUE(app_.connecting);
  // An answer that never comes while the test looks: a delay, however long,
  // is outlasted by the polls below on a loaded machine.
  HttpRoute silent;
  silent.no_answer = true;
  http_service_route(service_, "/silent", silent);
  HttpRequest request;
  request.url = http_service_url(service_) + "/silent";
  app_.token_call = http_start(request);
  app_.token_pending = true;
  // The server's challenge waits unread while the token request is polled.
  for (int i = 0; i < 30; ++i) {
    connect_poll(app_, now());
    test_server_step(*host, static_cast<uint32_t>(now() / 1000000u));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(app_.token_pending);
  EXPECT_EQ(app_.connecting->client.state, NET_CLIENT_REQUESTING);
  app_.token_call.reset();
  app_.token_pending = false;
  handshake(host.get());
  EXPECT_EQ(last().rfind("QM-NET-10 ", 0), 0u) << last();
  test_server_stop(*host);
}

// A server that turns every connect request down.
struct Denier {
  UdpSocket socket;
  uint8_t reason = DENY_VERSION;
  void answer() {
    uint8_t buf[1500];
    NetAddress from;
    std::string err;
    while (udp_receive(socket, &from, buf, sizeof buf, &err) > 0) {
      ConnectDenied d;
      d.reason = reason;
      d.protocol = 17;
      d.movement = 4;
      uint8_t packet[16];
      udp_send(socket, from, packet, write_connect_denied(packet, sizeof packet, d), &err);
    }
  }
};

TEST_F(ConnectFlow, DenialsEndTheConnect) {
  Denier denier;
  std::string err;
  ASSERT_TRUE(udp_open(denier.socket, "127.0.0.1", 0, &err)) << err;
  const std::string address = "127.0.0.1:" + std::to_string(udp_local_port(denier.socket));
  HttpRoute directory;
  directory.body = R"({"servers":[]})";
  http_service_route(service_, "/v1/servers/directory", directory);

  connect_to(app_, address);
  for (int i = 0; i < 50 && app_.connecting; ++i) {
    connect_poll(app_, now());
    denier.answer();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(app_.connecting);
  EXPECT_EQ(last(), "QM-NET-03 " + address + " runs protocol 17, movement 4; this game 18, 5: update the game");

  // Full: with the lobby's list loaded, the list is asked for again.
  denier.reason = DENY_FULL;
  app_.connect_in_lobby = true;
  app_.lobby.directory_state = LOBBY_LOADED;
  app_.console.open = false;
  connect_to(app_, address);
  for (int i = 0; i < 50 && app_.connecting; ++i) {
    connect_poll(app_, now());
    denier.answer();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(last(), "QM-NET-09 " + address + " is full");
  EXPECT_EQ(app_.lobby.status, last());
  EXPECT_TRUE(app_.lobby.status_failed);
  EXPECT_FALSE(app_.console.open);
  EXPECT_TRUE(app_.directory_call);
  HttpResponse answer;
  EXPECT_TRUE(test::wait_for(test::WAIT_SECONDS, [&] { return http_poll(app_.directory_call, &answer); }))
      << "the list's request never got its answer";
  const std::vector<HttpRecord> seen = token_requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method + " " + seen[0].target, "GET /v1/servers/directory");
  udp_close(denier.socket);
}

// ---- on a real window ----

class ConnectGame : public test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (!swapchain_ready()) GTEST_SKIP() << "no display for a swapchain: run under xvfb-run -a";
    // The machine's default sound drivers start threads of their own inside
    // uninstrumented libraries, which ThreadSanitizer reports as races.
    audio_driver_use("dummy");
    app_ = std::make_unique<App>();
    app_->load_sounds = false;  // nothing here listens
    char program[] = "quellmar";
    char windowed[] = "--windowed";
    char* argv[] = {program, windowed, nullptr};
    ASSERT_TRUE(init(*app_, 2, argv));
    app_->maps.push_back(yard_entry());
    // The server steps only between the game's frames, and the frame that
    // opens the map is long on a loaded machine under a sanitizer (over 30 s
    // has been seen): the server may not take that for silence, nor the game
    // (join()).
    host_->silence_ms = 600'000;
    std::string err;
    ASSERT_TRUE(test_server_start(*host_, yard_map(), "bot_yard", OPEN_TOKEN_KEY, &err)) << err;
  }
  void TearDown() override {
    if (host_->started) test_server_stop(*host_);
    if (app_) shutdown(*app_);
    app_.reset();
    audio_hints_reset();
    GpuTest::TearDown();
  }
  void frames_with_server(int n) {
    for (int i = 0; i < n; ++i) {
      app_frame(*app_);
      test_server_step(*host_, static_cast<uint32_t>(game_clock_now_ns(app_->clock) / 1000000u));
    }
  }
  // Frames with the server until done holds or the game has left, at most
  // 200: a frame of the running game takes the best part of a second under
  // a sanitizer on a loaded machine, so a case waits for what it checks
  // rather than for a count of frames.
  template <typename Done>
  void frames_until(Done done) {
    for (int i = 0; i < 200 && app_->session && !done(); ++i) frames_with_server(1);
  }
  // Frames until the running recording holds frames of two ticks: the game
  // went on while it recorded.
  void frames_until_recorded() {
    frames_until([&] {
      DemoRecorder* r = app_->session->recorder.get();
      if (r == nullptr) return true;
      std::lock_guard<std::mutex> lock(r->mutex);
      return r->frames >= 2 && r->last_tick > r->first_tick;
    });
  }
  // The connect command with a patient client; cl_timeout itself is saved
  // in the config the tests share, so it stays as it is.
  void join(const std::string& address) {
    command_execute(app_->commands, "connect " + address);
    if (app_->connecting) app_->connecting->client.timeout_ms = 600'000;
  }
  std::string last() const { return app_->commands.log.empty() ? "" : app_->commands.log.back(); }
  // The console line after the first one equal to line; "(none)" when line
  // isn't there, "" when it is the last.
  std::string after(const std::string& line) const {
    const auto& log = app_->commands.log;
    auto it = std::find(log.begin(), log.end(), line);
    if (it == log.end()) return "(none)";
    return ++it == log.end() ? "" : *it;
  }

  std::unique_ptr<App> app_;
  std::unique_ptr<TestGameServer> host_ = std::make_unique<TestGameServer>();
};

TEST_F(ConnectGame, JoinsWithTheGamesOwnTokenAndLeavesWhenTheServerStops) {
  const std::string address = "127.0.0.1:" + std::to_string(host_->port);
  command_execute(app_->commands, "cl_demo_autorecord 1");  // a config.cfg of another test may have left it off
  join(address);
  for (int i = 0; i < 200 && !app_->session; ++i) frames_with_server(1);
  ASSERT_TRUE(app_->session) << last();
  EXPECT_EQ(app_->screen, SCREEN_GAME);
  EXPECT_FALSE(app_->connecting);
  const std::vector<std::string> log(app_->commands.log.begin(), app_->commands.log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "connect: on " + address + ", map bot_yard"), log.end());
  const auto joined_at = app_->session->server.tick;
  frames_until([&] { return app_->session->server.tick > joined_at; });
  ASSERT_TRUE(app_->session) << console_text(app_->commands);
  EXPECT_EQ(session_net_status(*app_->session), NET_CLIENT_CONNECTED);
  EXPECT_EQ(session_map_name(*app_->session), "bot_yard");
  EXPECT_GT(app_->session->server.tick, joined_at);  // the mirror follows the server's ticks

  test_server_stop(*host_);
  for (int i = 0; i < 100 && app_->session; ++i) app_frame(*app_);
  EXPECT_FALSE(app_->session);
  EXPECT_EQ(app_->screen, SCREEN_MAIN_MENU);
  // The game was recorded by itself; its end saves the demo.
  EXPECT_EQ(after("connect: the server ended the game (it stopped, or dropped you)").rfind("demo saved: ", 0), 0u)
      << last();
  EXPECT_TRUE(app_->console.open);
}

TEST_F(ConnectGame, AMapThatWillNotOpenEndsTheConnectWithItsOwnLine) {
  app_->maps = {MapEntry{"bot_yard", "bot yard", "/nowhere/bot_yard.map"}};
  app_->connect_in_lobby = true;
  connect_to(*app_, "127.0.0.1:" + std::to_string(host_->port));
  for (int i = 0; i < 200 && app_->connecting; ++i) frames_with_server(1);
  EXPECT_FALSE(app_->connecting);
  EXPECT_FALSE(app_->session);
  EXPECT_EQ(last(), "QM-MAP-01 couldn't start bot_yard: couldn't read /nowhere/bot_yard.map");
  EXPECT_TRUE(app_->console.open);
  EXPECT_EQ(app_->lobby.status, "");
  EXPECT_FALSE(app_->lobby.status_failed);
}

TEST_F(ConnectGame, AServerGoneSilentIsLeftAfterClTimeout) {
  command_execute(app_->commands, "cl_timeout 5; cl_demo_autorecord 0");
  command_execute(app_->commands, "connect 127.0.0.1:" + std::to_string(host_->port));
  ASSERT_TRUE(app_->connecting) << last();
  EXPECT_EQ(app_->connecting->client.timeout_ms, 5000u);
  // The map opens in one long frame, over 5 s on a loaded machine under a
  // sanitizer, in which nothing can be heard: the connection waits that out
  // and gets its 5 s back once the game runs and the server has spoken.
  app_->connecting->client.timeout_ms = 600'000;
  for (int i = 0; i < 200 && !app_->session; ++i) frames_with_server(1);
  ASSERT_TRUE(app_->session) << last();
  frames_until([&] { return session_net_status(*app_->session) == NET_CLIENT_CONNECTED; });
  ASSERT_TRUE(app_->session) << last();
  ASSERT_EQ(session_net_status(*app_->session), NET_CLIENT_CONNECTED) << last();
  // The silence is timed from here by the connection's own limit; a second
  // shows it as well as cl_timeout's least 5 s, and the frames drawn while
  // waiting cost the check the difference three times over.
  app_->session->net->client.timeout_ms = 1000;
  const auto silent_from = std::chrono::steady_clock::now();
  while (app_->session && std::chrono::steady_clock::now() - silent_from < std::chrono::seconds(60)) app_frame(*app_);
  EXPECT_FALSE(app_->session);
  // The last packet came a frame before silent_from: under a sanitizer a
  // frame can take a good part of the second.
  EXPECT_GE(std::chrono::steady_clock::now() - silent_from, std::chrono::milliseconds(500));
  EXPECT_EQ(last(), "QM-NET-04 lost the connection: nothing heard from the server for cl_timeout");
  EXPECT_EQ(app_->screen, SCREEN_MAIN_MENU);
}

// A joined game is recorded from the start; only the newest automatic demos
// are kept, named ones never go. The player's own recording replaces it.
TEST_F(ConnectGame, AJoinedGameIsRecordedByItselfAndOldAutomaticDemosGo) {
  const std::string folder = demo_folder(user_dir());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto now = std::filesystem::file_time_type::clock::now();
  for (int day = 1; day <= 4; ++day) {
    for (const char* prefix : {"auto_", ""}) {
      const std::string file = folder + prefix + "2020-01-0" + std::to_string(day) + "_10-00_bot_yard.qmdemo";
      std::ofstream(file) << "old";
      std::filesystem::last_write_time(file, now - std::chrono::hours(100 - day));
    }
  }
  command_execute(app_->commands, "cl_demo_keep 2; cl_demo_autorecord 1");
  const std::string address = "127.0.0.1:" + std::to_string(host_->port);
  join(address);
  for (int i = 0; i < 200 && !app_->session; ++i) frames_with_server(1);
  ASSERT_TRUE(app_->session) << last();
  EXPECT_TRUE(session_recording(*app_->session));
  EXPECT_TRUE(app_->recording_auto);
  const std::string started = last();
  EXPECT_EQ(started.rfind("recording " + folder + "auto_", 0), 0u) << started;
  const std::string mine = started.substr(10 + folder.size(), started.find(".qmdemo") - 10 - folder.size());
  const std::string tail = "_bot_yard.qmdemo (cl_demo_autorecord); `stop` ends it, then `playdemo " + mine + "` plays it";
  ASSERT_GE(started.size(), tail.size());
  EXPECT_EQ(started.substr(started.size() - tail.size()), tail);
  EXPECT_EQ(app_->session->toast, "Recording this game (Settings > Demos)");
  std::vector<std::string> stems;
  for (const DemoEntry& e : demo_list(folder)) stems.push_back(e.stem);
  EXPECT_EQ(stems, (std::vector<std::string>{mine, "auto_2020-01-04_10-00_bot_yard", "2020-01-04_10-00_bot_yard",
                                              "2020-01-03_10-00_bot_yard", "2020-01-02_10-00_bot_yard",
                                              "2020-01-01_10-00_bot_yard"}));

  // A record of its own is refused while it runs; the demo key saves it and
  // records on under the name rec, unprefixed online.
  frames_until_recorded();
  ASSERT_TRUE(app_->session) << last();
  command_execute(app_->commands, "record");
  EXPECT_EQ(last(), "QM-DEMO-03 record: already recording " + folder + mine + ".qmdemo (stop first)");
  command_execute(app_->commands, "demo_toggle");
  EXPECT_EQ(app_->commands.log[app_->commands.log.size() - 2].rfind("demo saved: " + folder + mine + ".qmdemo (", 0),
            0u);
  EXPECT_EQ(last().rfind("recording " + folder, 0), 0u) << last();
  EXPECT_NE(last().find("_bot_yard_rec.qmdemo; `stop` ends it, then `playdemo "), std::string::npos) << last();
  EXPECT_FALSE(app_->recording_auto);
  frames_until_recorded();
  ASSERT_TRUE(app_->session) << last();
  command_execute(app_->commands, "stop");
  EXPECT_EQ(last().rfind("demo saved: ", 0), 0u) << last();
  EXPECT_EQ(app_->session->toast, "Demo saved (Ranked & PvP > Demos)");

  // What was recorded online plays back.
  command_execute(app_->commands, "playdemo " + mine);
  ASSERT_TRUE(app_->session && session_demo(*app_->session)) << last();
  EXPECT_EQ(last().rfind("playing " + mine + ": bot_yard on " + address + ", ", 0), 0u) << last();
}

}  // namespace
}  // namespace qm::connect_test
