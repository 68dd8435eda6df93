#pragma once
// How the window draws its pictures: through the GPU's renderer when the
// machine may have one, else straight into the window's own shared-memory
// surface. Asking SDL for an accelerated renderer on a machine without a GPU
// loads a software OpenGL stack (tens of megabytes) only to find that it draws
// on the CPU, so the choice is made before any renderer exists.

#include <cstdint>

namespace pc::window {

enum class Renderer : uint8_t { Gpu, Surface };

// `render_driver` is SDL's own SDL_RENDER_DRIVER setting, the user's choice,
// which is honoured ("software" means the surface, any other name the GPU
// path with that driver); without it the GPU path only when the kernel offers
// a GPU render node (`render_node`).
Renderer ChooseRenderer(const char* render_driver, bool render_node);

// Whether `dri_dir` holds a render node (renderD*) this process may open.
bool HasRenderNode(const char* dri_dir = "/dev/dri");

}  // namespace pc::window
