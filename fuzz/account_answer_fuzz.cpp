// The service's answers to account calls arrive from the network: for any
// pending call, status and body, the answer must leave nothing pending (but
// the sign-in check a new session asks for), keep the screen and the token
// well formed, and give a message of one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "online/account.h"
#include "online/api_answers.h"

namespace {

void check_one_line(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) std::abort();
  }
}

}  // namespace

// Bytes: the pending call, the screen, the status (two bytes, little-endian),
// the language the line is drawn in, then the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::FuzzReader in{data, size};
  qm::AccountState state;
  qm::AccountForm form;
  state.pending = static_cast<qm::AccountCall>(in.byte() % 11);
  state.screen = in.byte() % 7;
  const int32_t status = static_cast<int32_t>(in.byte() | (in.byte() << 8)) % 600;
  qm::Localizer loc;
  loc.language = in.byte() % 12;
  state.token = "qm_" + std::string(43, 'F');
  state.email = "someone@example.org";
  const std::string_view body = in.bytes(size);
  const qm::AccountCall asked = state.pending;

  const qm::AccountEffects fx = qm::account_answer(state, form, status, body, "connection refused");
  const bool checks_next = fx.request && state.pending == qm::CALL_ME && fx.request->path == "/v1/me" &&
                           (asked == qm::CALL_LOGIN || asked == qm::CALL_RESET);
  if (state.pending != qm::CALL_NONE && !checks_next) std::abort();
  if (fx.request && !checks_next) std::abort();
  if (state.screen < qm::ACCOUNT_CHECKING || state.screen > qm::ACCOUNT_SIGNED_IN) std::abort();
  if (!state.token.empty() && !qm::token_well_formed(state.token)) std::abort();
  if (fx.save_token && state.token.empty()) std::abort();
  if (fx.leave || fx.open_terms) std::abort();
  check_one_line(qm::account_message_text(state.message, loc));
  check_one_line(state.nickname);
  check_one_line(fx.log);

  // A second answer finds nothing pending, or the check that was asked.
  qm::AccountState before = state;
  const qm::AccountEffects again = qm::account_answer(state, form, status, body, "");
  if (before.pending == qm::CALL_NONE && (again.request || again.save_token || again.forget_token ||
                                          !again.log.empty() || state.message != before.message)) {
    std::abort();
  }
  return 0;
}
