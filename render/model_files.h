// Props and characters from the game data: one folder per model, named after
// it, holding the model file and its textures.
//
//   PropModelSource source = prop_file_source(options.props_dir, options.max_texture_side);
//   PropModel model;  std::vector<PropImage> images;  std::string err;
//   if (!source("rock", &model, &images, &err)) log(err);  // props/rock/rock.qmprop
//
//   for (const std::string& name : character_index(options.characters_dir)) ...
//
// Every failure is one line with its code: QM-PROP-01 / QM-CHAR-01 for a model
// that isn't there, the readers' QM-PROP-02 / QM-CHAR-02 lines followed by the
// file name in brackets, QM-PROP-03 / QM-CHAR-03 for a texture that can't be
// read or decoded. The caller logs it and goes on without that model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "render/character_model.h"
#include "render/prop_image.h"
#include "render/prop_model.h"

namespace qm {

// Fills a model and one finished image per material for a prop name; false
// with one line in the error string when it can't.
using PropModelSource =
    std::function<bool(const std::string& name, PropModel* model, std::vector<PropImage>* images, std::string* err)>;

// The source reading props_dir + N + "/" + N + ".qmprop" and its textures,
// finished to at most max_texture_side. A name that isn't a model name (the
// name rule, and no ".") is refused before any file is touched, so no name
// from a map reaches outside the props folder.
PropModelSource prop_file_source(const std::string& props_dir, uint32_t max_texture_side);

// The names in characters_dir + "characters_index.txt", in file order: one a
// line, trailing spaces and carriage returns dropped; blank lines, "#" lines
// and lines that aren't character names are skipped. Empty when the file is
// missing.
std::vector<std::string> character_index(const std::string& characters_dir);

// The names of an index file's text, by the same rules.
std::vector<std::string> character_index_parse(std::string_view text);

// Reads characters_dir + N + "/" + N + ".qmchar" and its texture, finished to
// at most max_texture_side. On failure *err gets one line and *model and
// *image are to be discarded.
bool character_file_load(const std::string& characters_dir, const std::string& name, uint32_t max_texture_side,
                         CharacterModel* model, PropImage* image, std::string* err);

}  // namespace qm
