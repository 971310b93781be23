// An invisible GLFW window on the test display whose OpenGL context is current,
// for tests that make real textures. Made once and kept until the process ends:
// unloading the GL driver would leave its own allocations looking leaked.
#pragma once

namespace kestrava::test {

// True when the context exists and is current on the calling thread.
bool make_gl_context_current();

}  // namespace kestrava::test
