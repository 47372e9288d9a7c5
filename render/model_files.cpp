/*
 * Loads props and characters by name from one folder per model: the name is checked, the model
 * file is read whole with SDL, decoded, freed, and then each texture is decoded and finished to
 * the size limit. prop_file_source binds a props folder and a texture limit into a callable that
 * hands every request to prop_file_load. character_index reads the index text and leaves the line
 * rules to character_index_parse. Each load failure leaves one coded line in *err and returns
 * false.
 */
#include "render/model_files.h"

#include <SDL3/SDL.h>

#include <string_view>
#include <utility>

#include "core/text.h"

namespace qm {

namespace {

// Model and character names double as folder names, so besides the name rule
// they hold no "." at all.
bool model_name_ok(std::string_view name) { return prop_name_ok(name) && name.find('.') == std::string_view::npos; }

// The whole file, or null with SDL's reason in *why. The caller SDL_frees it.
uint8_t* read_whole(const std::string& path, size_t* size, std::string* why) {
  // SDL_LoadFile fills *size; on a null result the SDL error text is copied at once, before any
  // other SDL call can replace it.
  void* bytes = SDL_LoadFile(path.c_str(), size);
  if (bytes == nullptr) *why = SDL_GetError();
  return static_cast<uint8_t*>(bytes);
}

bool prop_file_load(const std::string& props_dir, uint32_t max_side, const std::string& name, PropModel* model,
                    std::vector<PropImage>* images, std::string* err) {
  // The name is checked before any path is built from it, so a refused name never reaches the file
  // system; since it failed the rule, the error line shows it through one_line.
  if (!model_name_ok(name)) {
    *err = "QM-PROP-01 prop " + one_line(name) + " isn't in the game data (not a model name)";
    return false;
  }
  // No separator is added before the name, so props_dir must end with one: "data/props/" and
  // "rock" give "data/props/rock/rock.qmprop".
  const std::string folder = props_dir + name + "/";
  const std::string path = folder + name + ".qmprop";
  size_t size = 0;
  std::string why;
  uint8_t* bytes = read_whole(path, &size, &why);
  if (bytes == nullptr) {
    *err = "QM-PROP-01 prop " + name + " isn't in the game data (" + path + "): " + why;
    return false;
  }
  const bool decoded = prop_model_decode(bytes, size, model, err);
  // The file bytes are freed straight after decoding, whatever the result, so no later return has
  // anything left to free.
  SDL_free(bytes);
  if (!decoded) {
    *err += " (" + name + ".qmprop)";
    return false;
  }
  // Images line up one to one with materials; when a texture fails, the list holds only those
  // finished before it.
  images->clear();
  for (const PropMaterial& material : model->materials) {
    PropImage image;
    if (!decode_texture(folder, material, &image, &why)) {
      *err = "QM-PROP-03 prop " + name + ": " + why;
      return false;
    }
    // Material flag bit 1 turns on coverage keeping at the material's alpha cutoff.
    prop_image_finish(&image, max_side, (material.flags & 1u) != 0, material.alpha_cutoff);
    images->push_back(std::move(image));
  }
  return true;
}

}  // namespace

PropModelSource prop_file_source(const std::string& props_dir, uint32_t max_texture_side) {
  // The folder and limit are captured by value, so the source stays usable after the caller's
  // strings are gone.
  return [props_dir, max_texture_side](const std::string& name, PropModel* model, std::vector<PropImage>* images,
                                       std::string* err) {
    return prop_file_load(props_dir, max_texture_side, name, model, images, err);
  };
}

std::vector<std::string> character_index_parse(std::string_view text) {
  std::vector<std::string> names;
  size_t start = 0;
  // The <= lets a last line with no newline be read. For "a\nb": start 0 gives "a", start 2 gives
  // "b" (end clamped to 3), then start 4 stops the loop. Empty text yields one empty line and no
  // names.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty() && line[0] != '#' && model_name_ok(line)) names.emplace_back(line);
    start = end + 1;
  }
  return names;
}

std::vector<std::string> character_index(const std::string& characters_dir) {
  size_t size = 0;
  std::string why;
  uint8_t* bytes = read_whole(characters_dir + "characters_index.txt", &size, &why);
  // A missing or unreadable index gives an empty list, with no error passed on.
  if (bytes == nullptr) return {};
  std::vector<std::string> names = character_index_parse(std::string_view(reinterpret_cast<const char*>(bytes), size));
  SDL_free(bytes);
  return names;
}

bool character_file_load(const std::string& characters_dir, const std::string& name, uint32_t max_texture_side,
                         CharacterModel* model, PropImage* image, std::string* err) {
  if (!model_name_ok(name)) {
    *err = "QM-CHAR-01 character " + one_line(name) + " isn't in the game data (not a model name)";
    return false;
  }
  const std::string folder = characters_dir + name + "/";
  const std::string path = folder + name + ".qmchar";
  size_t size = 0;
  std::string why;
  uint8_t* bytes = read_whole(path, &size, &why);
  if (bytes == nullptr) {
    *err = "QM-CHAR-01 character " + name + " isn't in the game data (" + path + "): " + why;
    return false;
  }
  const bool decoded = character_model_decode(bytes, size, model, err);
  SDL_free(bytes);
  if (!decoded) {
    *err += " (" + name + ".qmchar)";
    return false;
  }
  // A character has one texture, so a material holding only its name lets decode_texture be
  // reused.
  PropMaterial material;
  material.texture = model->texture;
  if (!decode_texture(folder, material, image, &why)) {
    *err = "QM-CHAR-03 character " + name + ": " + why;
    return false;
  }
  // Character textures never get coverage keeping.
  prop_image_finish(image, max_texture_side, false, 0.0f);
  return true;
}

}  // namespace qm
