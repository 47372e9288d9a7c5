#include "net/demo.h"

namespace qm {

void demo_playback_net(NetPlay& net) {
  net.client.state = NET_CLIENT_CONNECTED;
  net.sink = NetClientSink{};  // no send function: nothing leaves
}

bool demo_playback_tick(DemoPlayback&, NetPlay&, LocalServer&, ServerTickResult*) { return false; }

void demo_playback_seek(DemoPlayback&, int) {}

void demo_playback_forget(LocalServer&) {}

int demo_spec_mode(const DemoPlayback&, int mode) { return mode; }

bool demo_their_third_person(const DemoPlayback&, uint32_t) { return false; }

float body_health_lost(BodyHealthWatch& watch, uint32_t id, float hp, bool dead) {
  const float h = dead ? 0.0f : hp;
  const float lost = watch.id == id && h < watch.health ? watch.health - h : 0.0f;
  watch.id = id;
  watch.health = h;
  return lost;
}

}  // namespace qm
