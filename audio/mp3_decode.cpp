#include "audio/mp3_decode.h"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>

namespace qm {

namespace {

// The bytes as a seekable file for the decoder: seeking lets it read the
// encoder's length tag and so trim the padding at the end exactly.
struct MemoryFile {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

mpg123_ssize_t memory_read(void* handle, void* buffer, size_t bytes) {
  auto* file = static_cast<MemoryFile*>(handle);
  const size_t n = std::min(bytes, file->size - file->pos);
  if (n > 0) std::memcpy(buffer, file->data + file->pos, n);
  file->pos += n;
  return static_cast<mpg123_ssize_t>(n);
}

off_t memory_seek(void* handle, off_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  off_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<off_t>(file->pos);
  else if (whence == SEEK_END) base = static_cast<off_t>(file->size);
  else if (whence != SEEK_SET) return -1;
  if (offset < -base || offset > static_cast<off_t>(file->size) - base) return -1;
  file->pos = static_cast<size_t>(base + offset);
  return static_cast<off_t>(file->pos);
}

// Empty, keeping the samples' room for the next decode into it.
void pcm_clear(Pcm16* out) {
  out->samples.clear();
  out->frames = 0;
  out->channels = 0;
  out->rate = 0;
}

bool fail(std::string* err, std::string line, Pcm16* out) {
  pcm_clear(out);
  if (err != nullptr) *err = std::move(line);
  return false;
}

// What a stream may claim its length to be beyond its own bytes, in samples a
// byte: a free-format stream at the lowest rates gives about eight. Above
// this the claim is not believed, and the samples' room grows as they come.
constexpr size_t CLAIMED_SAMPLES_PER_BYTE = 64;

}  // namespace

bool mp3_decode(const uint8_t* data, size_t size, Pcm16* out, std::string* err) {
  pcm_clear(out);
  if (data == nullptr || size == 0) return fail(err, "no bytes", out);
  mpg123_init();
  int rc = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &rc);
  if (mh == nullptr) return fail(err, mpg123_plain_strerror(rc), out);

  MemoryFile file{data, size, 0};
  Pcm16& pcm = *out;
  std::string fault;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; ++i) {
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  if (mpg123_replace_reader_handle(mh, memory_read, memory_seek, nullptr) != MPG123_OK ||
      mpg123_open_handle(mh, &file) != MPG123_OK) {
    fault = mpg123_strerror(mh);
  }
  alignas(int16_t) unsigned char block[16384];
  int empty_reads = 0;  // a decoder that keeps answering nothing is stuck
  while (fault.empty()) {
    size_t bytes = 0;
    rc = mpg123_read(mh, block, sizeof block, &bytes);
    if (rc == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(mh, &rate, &channels, &encoding);
      if (pcm.channels != 0 && (rate != pcm.rate || channels != pcm.channels)) {
        fault = "the format changes midway";
      } else if (encoding != MPG123_ENC_SIGNED_16 || channels < 1 || channels > 2 || rate <= 0) {
        fault = "an output format it can't give";
      }
      pcm.rate = static_cast<int>(rate);
      pcm.channels = channels;
      // The length the stream states (exact with the encoder's tag) makes
      // room for the whole at once rather than in steps that copy what came
      // before: a track of a minute or two is tens of megabytes.
      const off_t length = mpg123_length(mh);
      if (fault.empty() && length > 0) {
        const size_t wanted = static_cast<size_t>(length) * static_cast<size_t>(channels);
        if (wanted <= MP3_MAX_SAMPLES && wanted / CLAIMED_SAMPLES_PER_BYTE <= size) pcm.samples.reserve(wanted);
      }
    } else if (rc != MPG123_OK && rc != MPG123_DONE) {
      fault = rc == MPG123_ERR ? mpg123_strerror(mh) : mpg123_plain_strerror(rc);
      break;
    }
    const size_t count = bytes / sizeof(int16_t);
    empty_reads = count > 0 ? 0 : empty_reads + 1;
    if (empty_reads > 100000) fault = "the decoder makes no progress";
    if (count > 0) {
      if (pcm.channels == 0 || bytes % (sizeof(int16_t) * pcm.channels) != 0) {
        fault = "samples without a format";
      } else if (pcm.samples.size() + count > MP3_MAX_SAMPLES) {
        fault = "longer than any sound the game plays";
      } else {
        const auto* s = reinterpret_cast<const int16_t*>(block);
        pcm.samples.insert(pcm.samples.end(), s, s + count);
      }
    }
    if (rc == MPG123_DONE) break;
  }
  mpg123_close(mh);
  mpg123_delete(mh);
  if (!fault.empty()) return fail(err, fault, out);
  if (pcm.channels == 0 || pcm.samples.empty()) return fail(err, "no samples", out);
  pcm.frames = pcm.samples.size() / static_cast<size_t>(pcm.channels);
  return true;
}

}  // namespace qm
