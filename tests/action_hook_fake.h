// A stand-in for the network client's action forwarder: installed as a
// server's online action hook, it records every request instead of sending it.
//
//   ActionRecorder actions;
//   install_action_recorder(server, actions);   // the server now plays "online"
//   command_execute(commands, "buy firework");
//   EXPECT_EQ(actions.calls, (std::vector<RecordedAction>{{ONLINE_ACTION_BUY, ITEM_FIREWORK}}));
#pragma once

#include <cstdint>
#include <vector>

#include "server/local_server.h"

namespace qm {

struct RecordedAction {
  uint8_t code = 0;
  uint8_t argument = 0;
  bool operator==(const RecordedAction&) const = default;
};

struct ActionRecorder {
  std::vector<RecordedAction> calls;  // in the order the server made them
};

inline void record_action(void* context, uint8_t code, uint8_t argument) {
  static_cast<ActionRecorder*>(context)->calls.push_back(RecordedAction{code, argument});
}

inline void install_action_recorder(LocalServer& server, ActionRecorder& recorder) {
  server.action_hook_context = &recorder;
  server.action_hook = record_action;
}

}  // namespace qm
