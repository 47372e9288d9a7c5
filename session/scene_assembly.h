// One frame's 3D scene from the running map (session_render_world, declared
// in session/game_session.h): the own eye between the last two ticks, the
// night's lights, the camera choice, every other player's body (a skinned
// character, or the grey box when its character is missing), the items in
// hands, the corpses, rockets, smoke bombs, spinners and cursed models, the
// smoke, the wildlife, and one world draw. The lists keep their capacity from
// frame to frame.
#pragma once

#include <cstdint>

#include "presentation/character_animator.h"

namespace qm {

struct GameSession;
struct ViewOptions;
struct CameraView;
struct LampFrame;
struct FireflyMote;

// The animation settings the frame's options carry.
CharacterAnimSettings scene_anim_settings(const ViewOptions& options);

// The props' time set for the world's weather set: both times for 0 and 255
// (every weather), else the time of day it is.
uint8_t scene_time_mask(uint8_t weather_bits, bool night);

// Where the own eye is this frame (the hull centre plus the view height)
// from the two movement states: blended by alpha, or with local render mode 1
// run ahead of the current one by alpha ticks of its velocity. A dead eye
// sinks over the death's fall toward 10 units above the feet.
Vec3 scene_own_eye(const GameSession& session, float alpha, bool ahead, const CharacterAnimSettings& anim);

// The nearest glowing fireflies of `motes` (glow at least 0.2, at most 700
// units away; earlier ones first on ties) added behind the frame's lamps, at
// most `take` of them and never past `max` lights.
int scene_firefly_lights(LampFrame& frame, const FireflyMote* motes, int count, int take, int max);

// Room in the frame's draw lists for `players` other players, so that a
// frame never grows them: their characters and 34 more, their grey boxes and
// one more, their held items, the map's spinners and 450 more.
void scene_reserve_draws(GameSession& session, size_t players);

// Lists every other player's body and the corpses (alpha: fraction of the
// next tick, dt: the frame's seconds); with a demo's free camera at free_eye,
// a body round that eye is left out.
void scene_list_bodies(GameSession& session, float alpha, float dt, const CharacterAnimSettings& anim,
                       const Vec3* free_eye);

// The cursed models of a Hex round: plans 16 cells a frame and lists the
// risen ones in view.
void scene_hex_models(GameSession& session, const CameraView& camera, float t_ticks, const ViewOptions& options);

}  // namespace qm
