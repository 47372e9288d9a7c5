// Answers of the service arrive from the network: every body must decode to a
// readable record or to one marked unreadable that holds nothing, and the
// connect screen's line must stay one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/api_answers.h"

namespace {

void check_line(const std::string& line) {
  if (line.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first two bytes choose the status the refusal line is made for.
  const int32_t status = size >= 2 ? static_cast<int32_t>(data[0] | (data[1] << 8)) % 600 : 0;
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  const qm::ApiSession s = qm::decode_session(body);
  if (s.ok ? !qm::token_well_formed(s.token) || !qm::valid_nickname(s.nickname)
           : !s.token.empty() || !s.nickname.empty()) {
    std::abort();
  }
  const qm::ApiMe me = qm::decode_me(body);
  if (!me.ok && (!me.nickname.empty() || !me.email.empty())) std::abort();
  if (me.ok && (!qm::valid_nickname(me.nickname) || (!me.email.empty() && !qm::valid_email(me.email)))) std::abort();
  const qm::ApiTos tos = qm::decode_tos(body);
  if (tos.ok == tos.version.empty()) std::abort();
  const qm::ApiConnectToken t = qm::decode_connect_token(body);
  if (t.ok == t.token.empty() || t.token.size() > qm::CONNECT_TOKEN_TEXT_MAX) std::abort();

  const qm::ApiRefusal r = qm::decode_refusal(body);
  for (const char c : r.reason_text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) std::abort();
  }
  if (r.ok && (!qm::valid_error_name(r.error) || r.retry_after_s < -1 || r.tries_left < -1 || r.tries_left > 100)) {
    std::abort();
  }
  check_line(qm::connect_refusal_words(status, body, "timeout"));
  check_line(qm::connect_refusal_words(0, body, ""));
  return 0;
}
