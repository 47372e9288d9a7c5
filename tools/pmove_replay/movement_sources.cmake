# The movement and what it reads (maps, move scripts, cvars): the sources the
# move-script replayer links. tools/check_movement_builds compiles only these,
# three times (QM_MOVEMENT_ONLY); a movement source that comes to need another
# file fails that link, and the file is added here.
set(QM_MOVEMENT_SOURCES
  core/angles.cpp core/console_args.cpp core/cvar.cpp core/cvar_read.cpp core/movement_cvars.cpp core/number.cpp
  core/text.cpp
  core/weather.cpp
  sim/air_current.cpp sim/brush.cpp sim/brush_grid.cpp sim/collision.cpp sim/collision_query.cpp
  sim/game_world.cpp sim/map_file.cpp sim/move_script.cpp sim/move_state.cpp sim/move_vars.cpp sim/pmove.cpp
  sim/pmove_duck.cpp sim/pmove_jump.cpp sim/pmove_position.cpp sim/pmove_slide.cpp sim/pmove_special.cpp
  sim/pmove_walk.cpp)
