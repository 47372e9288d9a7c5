// The bot brain: what the server asks of a bot every tick. A frozen bot
// stands (and may decide to dance); a free one senses the other side, picks
// its mood and target and yields this tick's command; around that it shops
// once per spawn and uses what it bought. The command then goes through the
// same movement and item code as any player's.
//
//   bot_init(bot);                                          // at every spawn, after spawn_tick is set
//   bot_shop(bot, bs, rules, buy_left, now);                // every tick
//   MoveInput in = frozen ? bot_stand(bot, bs, now)
//                         : bot_use_items(bot, bot_think(bot, grid, bs, now, senses), bs, iv, now, senses);
//   if (bot.brain.dance_request != 0 && body_can_dance) bot_dancing(bot, bs, now, frozen);
//   bot_leave(bot, grid);                                   // respawn, kick, new game: frees its spot
//
// A bot draws its random numbers from its own two generators, seeded from
// its id and spawn tick, so two bots with the same id and spawn tick that
// see the same world make the same choices.
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "server/bot_senses.h"
#include "server/bot_settings.h"
#include "server/local_server.h"
#include "sim/items.h"
#include "sim/move_input.h"

namespace qm {

struct NavGrid;

// Resets the brain: nothing planned, calm, both generators seeded from the
// bot's id (and spawn tick), the start staggered by id and the senses
// spread over ten tick phases by id and spawn tick.
void bot_init(ServerBot& bot);

// Gives back the hiding spot the bot holds; without a grid it only forgets it.
void bot_leave(ServerBot& bot, NavGrid* grid);

// The command of a bot held by the freeze time: it stands and looks where it
// looked. Now and then (every 10 s, the first time at a random moment) it
// decides whether to dance.
MoveInput bot_stand(ServerBot& bot, const BotSettings& settings, uint32_t now);

// Once per spawn, at a moment drawn from the bot's generator within
// bot_buy_wait (and always before the buy time ends), buys everything its
// side may carry that its money allows.
void bot_shop(ServerBot& bot, const BotSettings& settings, const ItemRules& rules, float buy_left, uint32_t now);

// The command of a free bot. Without a (non-empty) grid the bot stands and
// senses nothing. Senses may be null (bot_notice 0): it then notices nobody.
MoveInput bot_think(ServerBot& bot, NavGrid* grid, const BotSettings& settings, uint32_t now,
                    const BotSenseWorld* senses);

// Adds item use to the command: medicine when hurt, smoke while fleeing a
// seeker in sight, a firework over a Troll out of stick reach. The item is
// taken in hand first and used 20 ticks later with a fresh attack press.
MoveInput bot_use_items(ServerBot& bot, MoveInput input, const BotSettings& settings, const ItemVars& vars,
                        uint32_t now, const BotSenseWorld* senses);

// The server started the bot's dance: it lasts bot_dance_time, and a free
// bot waits that long.
void bot_dancing(ServerBot& bot, const BotSettings& settings, uint32_t now, bool frozen);

// --- Shared with the movement planning of the brain ------------------------

// Advances a generator (xorshift32) and draws from [0, 1) in steps of 2^-24.
float rand01(uint32_t& state);

// Advances the plan generator and draws from [0, n); 0 when n is 0.
uint32_t random_below(BotBrain& brain, uint32_t n);

// No buttons, no moves, the view the bot has.
MoveInput standing_input(const ServerBot& bot, uint32_t now);

// Forgets the path, unless the bot is committed to its current link: then
// the path goes once that link is done. A runner gives its spot back.
void drop_path(ServerBot& bot, NavGrid* grid);
void change_course(ServerBot& bot, NavGrid* grid);

// At a calm stop: asks for a dance with this chance, never while crouched
// in hiding or while a runner must keep sneaking.
void maybe_dance(ServerBot& bot, float chance, uint32_t now);

// Where the target should be now: its last place moved on along its
// velocity for at most 0.4 s.
Vec3 guess_where(const BotBrain& brain, uint32_t now);

// Whether a straight run at the target works: on level ground within 600
// units, nothing in the way, no hole and no teleport on the line.
bool charge_possible(const ServerBot& bot, Vec3 target, const BotSenseWorld& senses, uint32_t now);

}  // namespace qm
