// qm_release_maker: a release of the game as the update service serves it.
//
//   qm_release_maker --version 1.4 --build 140 [--installed-path release.json]
//                    --release-json NAME FOLDER    only FOLDER's release.json
//   qm_release_maker --seed FILE --version 1.4 --build 140 [--released-at TEXT]
//                    [--installed-path release.json] --out SERVICE_DIR
//                    --platform NAME FOLDER [--platform ...]
//                                         the release signed, with each
//                                         platform's download written from
//                                         its folder
//   qm_release_maker --public-key FILE    the seed's public key as the lines
//                                         of RELEASE_PUBLIC_KEY's bytes
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/crypto.h"
#include "tools/release_maker/release_maker.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: qm_release_maker --version V --build N [--installed-path PATH] --release-json NAME FOLDER\n"
               "       qm_release_maker --seed FILE --version V --build N [--released-at TEXT]\n"
               "         [--installed-path PATH] --out DIR --platform NAME FOLDER [--platform ...]\n"
               "       qm_release_maker --public-key SEED_FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qm::ReleaseMake make;
  std::string seed_file;
  std::string out;
  std::string json_platform;
  std::string json_folder;
  std::string err;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const int left = argc - i - 1;
    if (arg == "--public-key" && left >= 1) {
      std::array<uint8_t, 32> seed{};
      if (!qm::release_seed_read(argv[++i], &seed, &err)) {
        std::fprintf(stderr, "qm_release_maker: %s\n", err.c_str());
        return 1;
      }
      uint8_t key[qm::ED25519_PUBLIC_BYTES];
      qm::ed25519_public_key(seed.data(), key);
      qm::secret_wipe(seed.data(), seed.size());
      // As online/release.cpp spells RELEASE_PUBLIC_KEY: the lines go
      // between its braces.
      for (size_t row = 0; row < sizeof key; row += 16) {
        std::printf("   ");
        for (size_t i = row; i < row + 16; ++i) std::printf(" 0x%02x,", key[i]);
        std::printf("\n");
      }
      return 0;
    } else if (arg == "--seed" && left >= 1) {
      seed_file = argv[++i];
    } else if (arg == "--version" && left >= 1) {
      make.version = argv[++i];
    } else if (arg == "--build" && left >= 1) {
      char* end = nullptr;
      make.build = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0') return usage();
    } else if (arg == "--released-at" && left >= 1) {
      make.released_at = argv[++i];
    } else if (arg == "--installed-path" && left >= 1) {
      make.installed_path = argv[++i];
    } else if (arg == "--out" && left >= 1) {
      out = argv[++i];
    } else if (arg == "--release-json" && left >= 2) {
      json_platform = argv[i + 1];
      json_folder = argv[i + 2];
      i += 2;
    } else if (arg == "--platform" && left >= 2) {
      make.platforms.push_back({argv[i + 1], argv[i + 2]});
      i += 2;
    } else {
      return usage();
    }
  }
  if (!json_folder.empty()) {
    if (!seed_file.empty() || !out.empty() || !make.platforms.empty()) return usage();
    if (!qm::release_installed_write(make, json_platform, json_folder, &err)) {
      std::fprintf(stderr, "qm_release_maker: %s\n", err.c_str());
      return 1;
    }
    std::printf("qm_release_maker: %s\n", qm::release_installed_line(make, json_platform, json_folder).c_str());
    return 0;
  }
  if (seed_file.empty() || out.empty() || make.platforms.empty()) return usage();
  const bool ok = qm::release_seed_read(seed_file, &make.seed, &err) && qm::release_make(make, out, &err);
  qm::secret_wipe(make.seed.data(), make.seed.size());
  if (!ok) {
    std::fprintf(stderr, "qm_release_maker: %s\n", err.c_str());
    return 1;
  }
  std::printf("qm_release_maker: %s\n", qm::release_made_line(make, out).c_str());
  return 0;
}
