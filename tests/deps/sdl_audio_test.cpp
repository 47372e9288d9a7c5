// An SDL audio stream opens on the dummy driver and its device pulls samples
// through the stream callback, as the mixer and the game clock will.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <vector>

namespace qm {
namespace {

struct Pulled {
  std::atomic<int> bytes{0};
  std::atomic<int> calls{0};
};

void SDLCALL audio_feed(void* userdata, SDL_AudioStream* stream, int additional, int /*total*/) {
  auto* pulled = static_cast<Pulled*>(userdata);
  if (additional <= 0) return;
  std::vector<uint8_t> silence(static_cast<size_t>(additional), 0);
  SDL_PutAudioStreamData(stream, silence.data(), additional);
  pulled->bytes.fetch_add(additional, std::memory_order_relaxed);
  pulled->calls.fetch_add(1, std::memory_order_relaxed);
}

TEST(SdlAudio, DummyDeviceStreamPullsSamples) {
  // The hint wins over the environment, so this never reaches a real device.
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
  ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
  EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");

  const SDL_AudioSpec spec = {SDL_AUDIO_S16, 2, 48000};
  Pulled pulled;
  SDL_AudioStream* stream =
      SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, audio_feed, &pulled);
  ASSERT_NE(stream, nullptr) << SDL_GetError();
  ASSERT_TRUE(SDL_ResumeAudioStreamDevice(stream)) << SDL_GetError();

  // The dummy device consumes in real time; a few callbacks arrive well
  // within a second. The bound keeps a broken driver from hanging the test.
  const Uint64 deadline = SDL_GetTicks() + 5000;
  while (pulled.calls.load() < 3 && SDL_GetTicks() < deadline) SDL_Delay(10);
  EXPECT_GE(pulled.calls.load(), 3);
  EXPECT_GT(pulled.bytes.load(), 0);
  EXPECT_EQ(pulled.bytes.load() % 4, 0) << "whole stereo 16-bit frames";

  SDL_DestroyAudioStream(stream);
  SDL_Quit();
}

}  // namespace
}  // namespace qm
