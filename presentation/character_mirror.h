// Left-handed clips. Characters are authored right-handed; a left-handed body
// plays mirror images of the same clips, made once per model load:
//
//   character_add_left_handed_clips(&model);   // "swing" gains "swing_mirror"
//
// A mirror image reflects the animation through the model's left-right plane
// (y = 0; z is up and x forward) and swaps each "left" joint with its "right"
// partner, so the right hand moves the way the left one did. A companion the
// model file already holds is used as authored.
#pragma once

#include "render/character_model.h"

namespace qm {

// *out becomes `in` (name, frames, rate, flags, speed) with mirrored keys.
// False, with *out untouched, when the model has no joints or `in` has no
// frames, does not hold exactly frames x joints keys, or would mirror into
// keys that aren't finite or that move farther than a model file may (4096
// units). `out` may be `in`.
bool character_mirror_clip(const CharacterModel& model, const CharacterClip& in, CharacterClip* out);

// Appends a "<name>_mirror" companion for every clip that lacks one (clips
// already named "..._mirror" get none). A clip that can't be mirrored adds
// nothing; a second call adds nothing.
void character_add_left_handed_clips(CharacterModel* model);

}  // namespace qm
