#include "render/gpu_name.h"

#include <SDL3/SDL_version.h>

#include <cstring>
#include <vector>

#if SDL_VERSION_ATLEAST(3, 4, 0)
#include <SDL3/SDL_properties.h>
#define QM_GPU_NAME_FROM_SDL 1
#else
#define QM_GPU_NAME_FROM_SDL 0
#endif

#if !QM_GPU_NAME_FROM_SDL && __has_include(<vulkan/vulkan.h>)
#define VK_NO_PROTOTYPES
#include <SDL3/SDL_vulkan.h>
#include <vulkan/vulkan.h>
#define QM_GPU_NAME_FROM_VULKAN 1
#else
#define QM_GPU_NAME_FROM_VULKAN 0
#endif

namespace qm {

namespace {

constexpr const char* UNKNOWN_GPU = "unknown GPU";

#if QM_GPU_NAME_FROM_VULKAN
// SDL 3.2 does not say which card it opened. It takes the card of the best
// kind (discrete, integrated, virtual, CPU, other, in that order), so the
// first card of the best kind is the one it runs on whenever a machine has a
// single card of that kind, which is the usual case.
int vulkan_device_rank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return 1;
    default:
      return 0;
  }
}

std::string vulkan_device_name() {
  // SDL counts its loads of the loader; this one is ours to undo.
  if (!SDL_Vulkan_LoadLibrary(nullptr)) return std::string();
  std::string name;
  const auto get_proc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
  const auto create_instance =
      get_proc ? reinterpret_cast<PFN_vkCreateInstance>(get_proc(VK_NULL_HANDLE, "vkCreateInstance")) : nullptr;
  VkApplicationInfo app = {};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Quellmar";
  app.apiVersion = VK_API_VERSION_1_0;
  VkInstanceCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (create_instance && create_instance(&info, nullptr, &instance) == VK_SUCCESS) {
    const auto enumerate =
        reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(get_proc(instance, "vkEnumeratePhysicalDevices"));
    const auto properties =
        reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(get_proc(instance, "vkGetPhysicalDeviceProperties"));
    const auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(get_proc(instance, "vkDestroyInstance"));
    uint32_t count = 0;
    if (enumerate && properties && enumerate(instance, &count, nullptr) == VK_SUCCESS && count > 0) {
      std::vector<VkPhysicalDevice> devices(count);
      if (enumerate(instance, &count, devices.data()) >= VK_SUCCESS) {
        int best = -1;
        for (uint32_t i = 0; i < count; ++i) {
          VkPhysicalDeviceProperties p = {};
          properties(devices[i], &p);
          const int rank = vulkan_device_rank(p.deviceType);
          if (rank > best) {
            best = rank;
            name.assign(p.deviceName, strnlen(p.deviceName, sizeof p.deviceName));
          }
        }
      }
    }
    if (destroy) destroy(instance, nullptr);
  }
  SDL_Vulkan_UnloadLibrary();
  return name;
}
#endif

}  // namespace

std::string gpu_device_name(SDL_GPUDevice* device) {
  if (!device) return UNKNOWN_GPU;
#if QM_GPU_NAME_FROM_SDL
  const char* name = SDL_GetStringProperty(SDL_GetGPUDeviceProperties(device), "SDL.gpu.device.name", UNKNOWN_GPU);
  return name && *name ? name : UNKNOWN_GPU;
#else
#if QM_GPU_NAME_FROM_VULKAN
  const char* driver = SDL_GetGPUDeviceDriver(device);
  if (driver && std::strcmp(driver, "vulkan") == 0) {
    std::string name = vulkan_device_name();
    if (!name.empty()) return name;
  }
#endif
  return UNKNOWN_GPU;
#endif
}

}  // namespace qm
