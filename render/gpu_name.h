// The name of the graphics card an SDL_GPU device runs on, for the log and
// the settings screen.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <string>

namespace qm {

// "unknown GPU" when neither SDL nor the driver tells.
std::string gpu_device_name(SDL_GPUDevice* device);

}  // namespace qm
