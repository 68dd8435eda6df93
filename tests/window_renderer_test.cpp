// How the window chooses to draw: the GPU's renderer only where there may be
// a GPU (a render node) or where the user names a renderer, so a machine
// without one never loads a software OpenGL stack to find that out.

#include "platform/display/window_renderer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/run.h"

namespace {

using pc::window::ChooseRenderer;
using pc::window::Renderer;

TEST(WindowRenderer, GpuOnlyWithARenderNodeOrTheUsersChoice) {
  struct Case {
    const char* render_driver;
    bool render_node;
    Renderer want;
  } cases[] = {
      {nullptr, false, Renderer::Surface},   {nullptr, true, Renderer::Gpu},
      {"", false, Renderer::Surface},        {"", true, Renderer::Gpu},
      {"software", true, Renderer::Surface}, {"software", false, Renderer::Surface},
      {"opengl", false, Renderer::Gpu},      {"opengles2", true, Renderer::Gpu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseRenderer(c.render_driver, c.render_node), c.want)
        << (c.render_driver ? c.render_driver : "(unset)") << ", render node " << c.render_node;
  }
}

TEST(WindowRenderer, RenderNodeIsARenderDEntryThisProcessMayOpen) {
  testing_support::ScratchDir dri("dri");
  EXPECT_FALSE(pc::window::HasRenderNode(dri.File("missing").c_str()));
  std::ofstream(dri.File("card0")) << "";
  EXPECT_FALSE(pc::window::HasRenderNode(dri.path().c_str())) << "a card node alone is no render node";
  std::ofstream(dri.File("renderD128")) << "";
  EXPECT_TRUE(pc::window::HasRenderNode(dri.path().c_str()));
}

}  // namespace
