// Writes seed inputs for the network fuzz targets with the game's own
// writers, so the seeds follow the wire format as it is: one folder per
// target under the folder named on the command line. Same bytes every run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "net/connect_token.h"
#include "tests/net_fixtures.h"

namespace {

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
  return std::fclose(f) == 0 && ok;
}

// Tokens sealed with the key the token target opens with.
bool token_seeds(const std::filesystem::path& folder) {
  const auto key = qm::test::counting_bytes<32>(0x40);
  const auto id = qm::test::counting_bytes<16>(0xA0);
  const auto nonce = qm::test::counting_bytes<12>(0x10);
  struct Seed {
    const char* file;
    const char* name;
    uint8_t rank, division;
  };
  const Seed seeds[] = {{"named_ranked.txt", "abcdefghijklmnopqrstuvwxy", 3, 2},
                        {"short_unranked.txt", "Ada", qm::RANK_NONE, 0}};
  for (const Seed& s : seeds) {
    qm::TokenSecrets secrets;
    secrets.user_id = 42;
    std::snprintf(secrets.name, sizeof secrets.name, "%s", s.name);
    secrets.client_key = qm::test::counting_bytes<32>(1);
    secrets.server_key = qm::test::counting_bytes<32>(101);
    secrets.rank = s.rank;
    secrets.division = s.division;
    qm::ConnectToken token;
    if (!qm::token_make(&token, secrets, 1, 1'900'000'000, id.data(), key.data(), nonce.data())) return false;
    uint8_t bytes[qm::TOKEN_MAX_BYTES];
    const size_t n = qm::token_write(token, bytes, sizeof bytes);
    const std::string text = qm::test::base64url_encode(bytes, n);
    if (n == 0 || !write_seed(folder, s.file, text.data(), text.size())) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: net_seeds <folder>\n");
    return 1;
  }
  const std::filesystem::path root = argv[1];
  if (!token_seeds(root / "token")) return 1;
  return 0;
}
