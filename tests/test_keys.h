// The keys the test fixtures press, as the game's key codes: SDL's scancode
// for a keyboard key (the mouse's codes are core/binds.h's).
#pragma once

#include <SDL3/SDL_scancode.h>

namespace qm::test::keys {

constexpr int KEY_E = SDL_SCANCODE_E;
constexpr int KEY_F = SDL_SCANCODE_F;
constexpr int KEY_H = SDL_SCANCODE_H;
constexpr int KEY_M = SDL_SCANCODE_M;
constexpr int KEY_Q = SDL_SCANCODE_Q;
constexpr int KEY_S = SDL_SCANCODE_S;
constexpr int KEY_W = SDL_SCANCODE_W;
constexpr int KEY_X = SDL_SCANCODE_X;
constexpr int KEY_SPACE = SDL_SCANCODE_SPACE;
constexpr int KEY_ESCAPE = SDL_SCANCODE_ESCAPE;
constexpr int KEY_GRAVE = SDL_SCANCODE_GRAVE;
constexpr int KEY_LEFT = SDL_SCANCODE_LEFT;
constexpr int KEY_RIGHT = SDL_SCANCODE_RIGHT;
constexpr int KEY_UP = SDL_SCANCODE_UP;
constexpr int KEY_DOWN = SDL_SCANCODE_DOWN;

}  // namespace qm::test::keys
