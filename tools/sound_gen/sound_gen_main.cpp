// qm_sound_gen ROOT LAME [SEEDS]: synthesises every sound of the catalogue and
// the menu music, and encodes them with the MP3 encoder LAME into the resource
// folder ROOT (ui/sounds/..., ui/menu/music.mp3). With SEEDS, a handful of the
// small clips also go to SEEDS/sound_clip/, the clip fuzzer's starting inputs.
//
// Every run writes the same bytes: each sound draws from its own fixed seed,
// and the encoder is given nothing that varies (no tags beyond its own
// length header, which gapless decoding needs).
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/sound_ids.h"
#include "tools/sound_gen/sound_gen.h"

namespace {

namespace fs = std::filesystem;

constexpr int MUSIC_JOB = qm::SOUND_COUNT;
// Small clips of each shape (mono and stereo, three rates) for the fuzzer.
constexpr int SEED_IDS[] = {0, 4, 84, 154, 202};

struct Job {
  int id;  // a sound id, or MUSIC_JOB
  fs::path out;
};

std::vector<uint8_t> wav_bytes(const qm::Clip& clip) {
  float peak = 0.0f;
  for (float x : clip.samples) peak = std::max(peak, std::fabs(x));
  const float scale = peak > 0.0f ? std::pow(10.0f, clip.peak_db / 20.0f) * 32767.0f / peak : 0.0f;
  const uint32_t data_bytes = static_cast<uint32_t>(clip.samples.size() * 2);
  std::vector<uint8_t> out(44 + static_cast<size_t>(data_bytes));
  size_t at = 0;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at++] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](uint16_t v) {
    out[at++] = static_cast<uint8_t>(v);
    out[at++] = static_cast<uint8_t>(v >> 8);
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out[at++] = static_cast<uint8_t>(t[i]);
  };
  tag("RIFF");
  put32(36 + data_bytes);
  tag("WAVE");
  tag("fmt ");
  put32(16);
  put16(1);  // PCM
  put16(static_cast<uint16_t>(clip.channels));
  put32(static_cast<uint32_t>(clip.rate));
  put32(static_cast<uint32_t>(clip.rate * clip.channels * 2));
  put16(static_cast<uint16_t>(clip.channels * 2));
  put16(16);
  tag("data");
  put32(data_bytes);
  for (float x : clip.samples) {
    const long v = std::lrint(std::fmax(-32768.0f, std::fmin(32767.0f, x * scale)));
    put16(static_cast<uint16_t>(static_cast<int16_t>(v)));
  }
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Pipes the clip as WAV into LAME, which writes `out`; false with one line.
bool encode(const std::string& lame, const qm::Clip& clip, const fs::path& out, std::string* err) {
  char khz[16];
  std::snprintf(khz, sizeof khz, "%g", clip.rate / 1000.0);
  const fs::path temporary = out.string() + ".part";
  // --resample keeps the clip's own rate (LAME would pick one from the
  // bitrate otherwise); no replay-gain pass, a fixed quality.
  const std::string command = quoted(lame) + " --quiet --noreplaygain -q 5 --cbr -b " +
                              std::to_string(clip.bitrate) + " --resample " + khz + " - " +
                              quoted(temporary.string());
  FILE* pipe = popen(command.c_str(), "w");
  if (pipe == nullptr) {
    *err = "can't run " + lame;
    return false;
  }
  const std::vector<uint8_t> wav = wav_bytes(clip);
  const size_t written = std::fwrite(wav.data(), 1, wav.size(), pipe);
  const int status = pclose(pipe);
  if (written != wav.size() || status != 0) {
    *err = "LAME failed on " + out.string();
    return false;
  }
  std::error_code ec;
  fs::rename(temporary, out, ec);
  if (ec) {
    *err = "can't write " + out.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// Runs every job on a few threads; the first failure stops the rest.
bool run_jobs(const std::vector<Job>& jobs, const std::string& lame, std::string* err) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex err_lock;
  auto worker = [&] {
    for (size_t j = next++; j < jobs.size() && !failed.load(); j = next++) {
      const Job& job = jobs[j];
      const qm::Clip clip = job.id == MUSIC_JOB ? qm::menu_music() : qm::sound_recipe(job.id);
      std::string line;
      bool ok = !clip.samples.empty();
      if (!ok) line = "no recipe for sound " + std::to_string(job.id);
      if (ok) ok = encode(lame, clip, job.out, &line);
      if (!ok) {
        std::lock_guard<std::mutex> hold(err_lock);
        if (!failed.exchange(true)) *err = line;
      }
    }
  };
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned count = std::max(1u, std::min(cores == 0 ? 1u : cores, 4u));
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  return !failed.load();
}

// The generated folder must be a real folder inside ROOT: the data folder's
// links would otherwise carry generated files into the source tree.
bool inside(const fs::path& root, const fs::path& folder, std::string* err) {
  std::error_code ec;
  fs::create_directories(root, ec);
  const fs::path real_root = fs::canonical(root, ec);
  // Resolved before anything is made, so nothing lands behind a link.
  const fs::path real = ec ? fs::path() : fs::weakly_canonical(folder, ec);
  if (ec) {
    *err = "can't use " + folder.string() + ": " + ec.message();
    return false;
  }
  if (real.string().rfind(real_root.string() + "/", 0) != 0) {
    *err = folder.string() + " leads outside " + root.string() + " (a linked folder?): not writing there";
    return false;
  }
  fs::create_directories(folder, ec);
  if (ec) {
    *err = "can't make " + folder.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: qm_sound_gen RESOURCE_FOLDER LAME [FUZZ_SEEDS_FOLDER]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const fs::path root = argv[1];
  const std::string lame = argv[2];
  std::string err;
  if (!inside(root, root / "ui" / "sounds", &err) || !inside(root, root / "ui" / "menu", &err)) {
    std::fprintf(stderr, "qm_sound_gen: %s\n", err.c_str());
    return 1;
  }
  std::vector<Job> jobs;
  jobs.push_back({MUSIC_JOB, root / "ui" / "menu" / "music.mp3"});  // the longest first
  for (int id = 0; id < qm::SOUND_COUNT; ++id) {
    const fs::path out = root / "ui" / "sounds" / qm::file_of(id);
    std::error_code ec;
    fs::create_directories(out.parent_path(), ec);
    jobs.push_back({id, out});
  }
  if (!run_jobs(jobs, lame, &err)) {
    std::fprintf(stderr, "qm_sound_gen: %s\n", err.c_str());
    return 1;
  }
  if (argc == 4) {
    const fs::path seeds = fs::path(argv[3]) / "sound_clip";
    std::error_code ec;
    fs::create_directories(seeds, ec);
    for (int id : SEED_IDS) {
      fs::copy_file(root / "ui" / "sounds" / qm::file_of(id), seeds / ("clip_" + std::to_string(id) + ".mp3"),
                    fs::copy_options::overwrite_existing, ec);
      if (ec) {
        std::fprintf(stderr, "qm_sound_gen: can't write the fuzz seeds in %s: %s\n", seeds.c_str(),
                     ec.message().c_str());
        return 1;
      }
    }
  }
  uintmax_t bytes = 0;
  for (const Job& job : jobs) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(job.out, ec);
    bytes += ec ? 0 : size;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("qm_sound_gen: %zu files, %.1f MB in %.1f s\n", jobs.size(), bytes / 1e6, seconds);
  return 0;
}
