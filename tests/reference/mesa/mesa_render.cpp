// Renders one reference scene with Mesa's off-screen renderer and writes the result to standard
// output, for the reference tests of either build to compare against:
//
//   kora-mesa-reference <scene>
//
// Output: a line "kora-mesa-reference <width> <height> <glGetError> <number of values>", the
// picture as width x height RGB bytes (rows from the top), then the values, one per line.
// Mesa is only run here, as an outside implementation; none of it is linked into the driver.
#include <stdio.h>
#include <stdlib.h>

#include "../scenes.h"

// The off-screen renderer's entry points (the published OSMesa interface). Declared here
// rather than through its header, which brings a second copy of the OpenGL declarations.
typedef struct osmesa_context *OSMesaContext;
extern "C" OSMesaContext OSMesaCreateContextExt(GLenum format, GLint depthBits, GLint stencilBits,
                                                GLint accumBits, OSMesaContext sharelist);
extern "C" GLboolean OSMesaMakeCurrent(OSMesaContext ctx, void *buffer, GLenum type, GLsizei width,
                                       GLsizei height);
extern "C" void OSMesaDestroyContext(OSMesaContext ctx);

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kora-mesa-reference <scene>\n");
    return 2;
  }
  const Scene *scene = findReferenceScene(argv[1]);
  if (!scene) {
    fprintf(stderr, "kora-mesa-reference: no scene called \"%s\"\n", argv[1]);
    return 2;
  }
  // One rendering thread: the pictures do not depend on it and the machine is shared.
  setenv("LP_NUM_THREADS", "0", 0);
  // Depth, stencil and accumulation as the display offers them. The colour buffer has alpha
  // (Mesa's 24-bit RGB buffers come back scrambled); the scenes keep it at 1, as destination
  // alpha reads on the display, which stores none.
  OSMesaContext ctx = OSMesaCreateContextExt(GL_RGBA, 16, 8, 16, nullptr);
  static GLubyte buffer[kSceneSize * kSceneSize * 4];
  if (!ctx || !OSMesaMakeCurrent(ctx, buffer, GL_UNSIGNED_BYTE, kSceneSize, kSceneSize)) {
    fprintf(stderr, "kora-mesa-reference: Mesa's off-screen renderer could not start\n");
    return 1;
  }
  SceneValues values;
  scene->draw(&values);
  glFinish();
  GLenum error = glGetError();
  printf("kora-mesa-reference %d %d %u %zu\n", kSceneSize, kSceneSize, error, values.v.size());
  // Mesa's rows run from the bottom.
  for (int row = kSceneSize - 1; row >= 0; row--)
    for (int x = 0; x < kSceneSize; x++) fwrite(buffer + ((size_t)row * kSceneSize + x) * 4, 1, 3, stdout);
  for (float v : values.v) printf("%.9g\n", v);
  OSMesaDestroyContext(ctx);
  return fflush(stdout) == 0 ? 0 : 1;
}
