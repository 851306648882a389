// Texture images: every storage format round trips through glTexImage and glGetTexImage, sub-images
// replace exactly their rectangle, copies from the frame buffer equal a glReadPixels of the same
// region, proxies answer without storage, and the argument errors leave the texture unchanged.
#include <functional>
#include <vector>

#include "frame/validate.h"
#include "raster/spanrec.h"
#include "raster/texture_image.h"
#include "texture_fixture.h"

using namespace texturetest;

namespace {

// A row drives both directions. internalFormat and border choose the storage, while format and
// components say how client memory is laid out for the upload and the read-back. Other tests pick
// rows of kStorage by index, so a row inserted in the middle changes which storage they use.
struct StorageCase {
  const char *name;
  GLenum internalFormat;
  GLint border;
  GLint dimension;
  GLenum format;  // client format, also read back in
  GLint components;
  // Compared with the level's own formatIndex, so a chooser that picks a different storage fails
  // even when the texels would still come back within the tolerance.
  GLint formatIndex;  // the storage format the level must get
  // The largest difference allowed for a byte after one trip. Five bits have 31 steps, 255 / 31 =
  // 8.2, rounded up to 9; four bits give 255 / 15 = 17; the one-bit alpha of ARGB1555 gives 255.
  // Zero demands equal bytes.
  GLint step;         // one step of the storage's narrowest field, in unsigned-byte units
};

// Every storage format the two choosers give: the software formats for bordered images, the
// hardware layer's 16-bit formats for the others.
const StorageCase kStorage[] = {
    {"L8", GL_LUMINANCE8, 1, 2, GL_LUMINANCE, 1, TEXEL_L8, 0},
    {"L8A8", GL_LUMINANCE_ALPHA, 1, 2, GL_LUMINANCE_ALPHA, 2, TEXEL_L8A8, 0},
    {"RGB888", 3, 1, 2, GL_RGB, 3, TEXEL_RGB888, 0},
    {"RGBA8888", GL_RGBA8, 1, 2, GL_RGBA, 4, TEXEL_RGBA8888, 0},
    {"A8", GL_ALPHA, 1, 2, GL_ALPHA, 1, TEXEL_A8, 0},
    {"I8", GL_INTENSITY, 1, 2, GL_LUMINANCE, 1, TEXEL_I8, 0},
    {"RGB555", GL_RGB, 0, 2, GL_RGB, 3, TEXEL_RGB555, 9},
    {"RGB555 luminance", 1, 0, 2, GL_LUMINANCE, 1, TEXEL_RGB555, 9},
    {"ARGB4444", GL_RGBA, 0, 2, GL_RGBA, 4, TEXEL_ARGB4444, 17},
    {"ARGB4444 luminance-alpha", GL_LUMINANCE4_ALPHA4, 0, 2, GL_LUMINANCE_ALPHA, 2, TEXEL_ARGB4444, 17},
    {"ARGB4444 intensity", GL_INTENSITY8, 0, 2, GL_LUMINANCE, 1, TEXEL_ARGB4444, 17},
    {"ARGB1555", GL_RGB5_A1, 0, 2, GL_RGBA, 4, TEXEL_ARGB1555, 255},
    {"A4", GL_ALPHA8, 0, 2, GL_ALPHA, 1, TEXEL_A4, 17},
    {"1D RGBA8888 bordered", GL_RGBA, 1, 1, GL_RGBA, 4, TEXEL_RGBA8888, 0},
    {"1D RGB555", GL_RGB, 0, 1, GL_RGB, 3, TEXEL_RGB555, 9},
};

// Fills a buffer with repeatable noise: the same seed and length give the same bytes on each run,
// so a failure can be reproduced. The unsigned arithmetic wraps by definition, and zero bytes give
// an empty vector.
std::vector<GLubyte> pattern(size_t bytes, unsigned seed) {
  std::vector<GLubyte> v(bytes);
  unsigned s = seed * 2654435761u + 1;
  for (GLubyte &b : v) {
    s = s * 1103515245u + 12345u;
    // Takes bits 16 to 23 of the state, because the lowest bits of such a generator repeat after
    // very few steps.
    b = (GLubyte)(s >> 16);
  }
  return v;
}

struct TextureImages : TextureContext {
  // The buffers here are packed without row padding. With GL's default alignment of 4, a bordered
  // L8 row of 10 bytes would be taken as 12, and both uploads and read-backs would run past the
  // end of their vectors.
  void SetUp() override {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }
  static GLenum target(GLint dimension) { return dimension == 1 ? GL_TEXTURE_1D : GL_TEXTURE_2D; }
  // Width and height of the whole image (border included) of an 8-texel-wide case.
  static GLint fullWidth(const StorageCase &c) { return 8 + 2 * c.border; }
  // A 1D image has a border only at its two ends, so its height stays 1 whatever the border; a
  // bordered 2D case is 10 x 10.
  static GLint fullHeight(const StorageCase &c) { return c.dimension == 1 ? 1 : 8 + 2 * c.border; }
  // Counts components, which equals bytes only for GL_UNSIGNED_BYTE. getFloat uses the same number
  // as its count of floats. Bordered RGBA8888 gives 10 * 10 * 4 = 400.
  static size_t bytes(const StorageCase &c) { return (size_t)fullWidth(c) * fullHeight(c) * c.components; }

  // Replaces level 0 of whatever object is bound on the selected unit. GL has read the client
  // memory when the call returns, so callers may pass the data of a temporary vector, which lives
  // until the end of the full expression. The unpack modes must be back at the values from SetUp.
  void define(const StorageCase &c, const void *pixels, GLenum type = GL_UNSIGNED_BYTE) {
    if (c.dimension == 1)
      glTexImage1D(GL_TEXTURE_1D, 0, (GLint)c.internalFormat, fullWidth(c), c.border, c.format, type, pixels);
    else
      glTexImage2D(GL_TEXTURE_2D, 0, (GLint)c.internalFormat, fullWidth(c), fullHeight(c), c.border, c.format, type,
                   pixels);
  }
  std::vector<GLubyte> get(const StorageCase &c) {
    // The fill makes bytes that the read-back fails to write stand out from most expected values.
    std::vector<GLubyte> out(bytes(c), 0xEE);
    glGetTexImage(target(c.dimension), 0, c.format, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
  // The level as floats: the values a storage field holds, which store back into the same field.
  std::vector<GLfloat> getFloat(const StorageCase &c) {
    // A negative fill cannot be mistaken for a stored component, since those lie between 0 and 1.
    std::vector<GLfloat> out(bytes(c), -1.0f);
    glGetTexImage(target(c.dimension), 0, c.format, GL_FLOAT, out.data());
    return out;
  }
  // Looks at unit 0 whichever unit is selected, and at the object bound there at the moment of the
  // call. A pointer kept across a glBindTexture still refers to the earlier object's level.
  TextureLevel *level0(GLint dimension) {
    return bound(0, dimension == 1 ? TEXTURE_TARGET_1D : TEXTURE_TARGET_2D)->levels[0];
  }
};

TEST_F(TextureImages, EveryStorageFormatRoundTrips) {
  for (const StorageCase &c : kStorage) {
    SCOPED_TRACE(c.name);
    // The dimension is part of the seed so that 1D and 2D cases of one storage format, such as the
    // two bordered RGBA8888 rows, get different bytes.
    const std::vector<GLubyte> in = pattern(bytes(c), c.formatIndex + 7u * c.dimension);
    define(c, in.data());
    ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(level0(c.dimension)->formatIndex, c.formatIndex);
    const std::vector<GLubyte> first = get(c);
    for (size_t i = 0; i < in.size(); i++)
      ASSERT_LE(std::abs((int)first[i] - (int)in[i]), c.step) << "byte " << i;
    // What the storage holds comes back exactly.
    define(c, getFloat(c).data(), GL_FLOAT);
    // The first read-back is the reference here, not the input: the input may have lost low bits
    // on its first trip, but a value already reduced to the storage's precision must survive the
    // second trip without any change.
    EXPECT_EQ(get(c), first);
    EXPECT_EQ(error(), (GLenum)GL_NO_ERROR);
  }
}

// glGetTexImage gives each base format's own components (GL 1.1 Table 6.1): luminance (L, 0, 0, 1),
// luminance-alpha (L, 0, 0, A), intensity (I, 0, 0, 1), alpha (0, 0, 0, A), whichever storage
// holds the level (the 8-bit software formats with a border, the 16-bit ones without) and from
// whichever client format its pixels came. The 16 texels of a 4 x 4 image take every pattern of
// 0 and 255 in red, green, blue and alpha, values every storage holds exactly, so any component
// in the wrong place shows.
TEST_F(TextureImages, ReadBackGivesTheBaseFormatsComponents) {
  // Describes a client format by where its components come from. GL_BGR_EXT takes {2, 1, 0}, so
  // its first byte is the pattern's blue. Only the first n entries of take are read.
  struct Client {
    GLenum format;
    int n;
    int take[4];  // the RGBA component of the pattern behind each client component
  };
  const Client clients[] = {
      {GL_RED, 1, {0}},          {GL_GREEN, 1, {1}},          {GL_BLUE, 1, {2}},
      {GL_ALPHA, 1, {3}},        {GL_RGB, 3, {0, 1, 2}},      {GL_RGBA, 4, {0, 1, 2, 3}},
      {GL_LUMINANCE, 1, {0}},    {GL_LUMINANCE_ALPHA, 2, {0, 3}}, {GL_BGR_EXT, 3, {2, 1, 0}},
      {GL_BGRA_EXT, 4, {2, 1, 0, 3}}, {GL_ABGR_EXT, 4, {3, 2, 1, 0}},
  };
  const GLenum bases[] = {GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_INTENSITY, GL_ALPHA};
  for (const Client &client : clients) {
    for (GLenum base : bases) {
      for (GLint border : {0, 1}) {
        SCOPED_TRACE(testing::Message() << std::hex << "client 0x" << client.format << ", base 0x" << base
                                        << (border ? ", bordered" : ""));
        // Without a border the image has exactly the 16 patterns; with one it is 6 x 6 = 36
        // texels, and the patterns repeat from texel 16 on, so border texels are checked as well.
        const GLint size = 4 + 2 * border, texels = size * size;
        // Bit k of the texel number decides component k. Texel 5 is binary 0101, which gives red
        // 255, green 0, blue 255 and alpha 0.
        auto bit = [](GLint texel, int k) -> GLubyte { return (texel % 16 >> k & 1) ? 255 : 0; };
        std::vector<GLubyte> image((size_t)texels * client.n);
        for (GLint t = 0; t < texels; t++)
          for (int k = 0; k < client.n; k++) image[(size_t)t * client.n + k] = bit(t, client.take[k]);
        glTexImage2D(GL_TEXTURE_2D, 0, (GLint)base, size, size, border, client.format, GL_UNSIGNED_BYTE, image.data());
        // 0xEE is neither 0 nor 255, the only values expected, so a component left unwritten fails
        // the comparison.
        std::vector<GLubyte> got((size_t)texels * 4, 0xEE);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
        ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
        for (GLint t = 0; t < texels; t++) {
          // The pixel as RGBA (what the client format leaves out: 0, alpha 1; luminance in all
          // three colours), then the level's components, then the table.
          GLubyte rgba[4] = {0, 0, 0, 255};
          // Puts the components the client format carries back in RGBA order and leaves the
          // defaults in the others. For GL_GREEN the red stays 0, so a luminance level made from
          // it must read back as 0 in every texel.
          for (int k = 0; k < client.n; k++) rgba[client.take[k]] = bit(t, client.take[k]);
          if (client.format == GL_LUMINANCE || client.format == GL_LUMINANCE_ALPHA) rgba[1] = rgba[2] = rgba[0];
          // Intensity counts as colour without alpha here, because its read-back is (I, 0, 0, 1)
          // even though the level's single value came from red.
          const bool colour = base != GL_ALPHA, alpha = base == GL_LUMINANCE_ALPHA || base == GL_ALPHA;
          // Luminance and intensity come from red alone. Texel 9 (binary 1001) sent as GL_RGBA
          // into a luminance-alpha level expects (255, 0, 0, 255); into an alpha level it expects
          // (0, 0, 0, 255).
          const GLubyte want[4] = {colour ? rgba[0] : (GLubyte)0, 0, 0, alpha ? rgba[3] : (GLubyte)255};
          for (int k = 0; k < 4; k++) ASSERT_EQ(got[(size_t)t * 4 + k], want[k]) << "texel " << t << " component " << k;
        }
      }
    }
  }
}

// Pairs a rectangle with a storage case by pointer. The rectangle must lie inside the image and
// its border, since the test expects no GL error from the update.
struct SubCase {
  const char *name;
  const StorageCase *storage;
  GLint x, y, w, h;  // sub-image offsets (image coordinates: -1 is the border) and size
};

TEST_F(TextureImages, SubImageReplacesExactlyItsRectangle) {
  // An interior of 8 texels has indices 0 to 7, with the border at -1 and 8. The L8A8 case covers
  // columns 5 to 8 and rows 6 to 8, so it ends on the far border in both directions.
  const SubCase cases[] = {
      {"RGBA8888 bordered, from the border corner", &kStorage[3], -1, -1, 4, 3},
      {"L8A8 bordered, to the far border", &kStorage[1], 5, 6, 4, 3},
      {"RGB555 inner", &kStorage[6], 2, 3, 5, 4},
      {"ARGB4444 whole", &kStorage[8], 0, 0, 8, 8},
      {"A4 one texel", &kStorage[12], 7, 0, 1, 1},
      {"1D RGB555", &kStorage[14], 3, 0, 4, 1},
      {"1D bordered from the border", &kStorage[13], -1, 0, 3, 1},
      {"empty rectangle", &kStorage[6], 8, 8, 0, 0},
  };
  for (const SubCase &s : cases) {
    SCOPED_TRACE(s.name);
    const StorageCase &c = *s.storage;
    // A replacement image the storage holds exactly, and the level it goes into.
    define(c, pattern(bytes(c), 1).data());
    // The replacement is read back after being stored, so the expected bytes already carry the
    // storage's loss of precision and can be compared for equality. The float copy is what gets
    // uploaded.
    const std::vector<GLubyte> replacement = get(c);
    const std::vector<GLfloat> replacementF = getFloat(c);
    // A second seed gives the level other contents, so a sub-image that writes nothing, or writes
    // in the wrong place, can be told from a correct one.
    define(c, pattern(bytes(c), 2).data());
    const std::vector<GLubyte> before = get(c);
    // The sub-image comes out of the replacement's full rows through the unpack modes.
    const GLint W = fullWidth(c), b = c.border;
    // With the full row length and these skips, a texel is fetched from the same position in the
    // replacement as it takes in the level. For the L8A8 case at (5, 6) with border 1 that means
    // skipping 6 pixels and 7 rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, W);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, s.x + b);
    // A 1D image has a single row. Adding the border as in the 2D cases would skip past it and
    // read beyond the buffer.
    glPixelStorei(GL_UNPACK_SKIP_ROWS, c.dimension == 1 ? 0 : s.y + b);
    if (c.dimension == 1)
      glTexSubImage1D(GL_TEXTURE_1D, 0, s.x, s.w, c.format, GL_FLOAT, replacementF.data());
    else
      glTexSubImage2D(GL_TEXTURE_2D, 0, s.x, s.y, s.w, s.h, c.format, GL_FLOAT, replacementF.data());
    // These modes are context state and would also apply to the define calls of the next case, so
    // they go back to zero before anything can leave the loop body.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
    const std::vector<GLubyte> after = get(c);
    for (GLint row = 0; row < fullHeight(c); row++) {
      for (GLint col = 0; col < W; col++) {
        const GLint ix = col - b, iy = c.dimension == 1 ? 0 : row - b;
        // The bounds are half open. With a width and height of 0 no texel is inside, so the empty
        // rectangle at (8, 8) must leave the whole image as it was.
        const bool inside = ix >= s.x && ix < s.x + s.w && iy >= s.y && iy < s.y + s.h;
        for (GLint k = 0; k < c.components; k++) {
          const size_t i = ((size_t)row * W + col) * c.components + k;
          ASSERT_EQ(after[i], inside ? replacement[i] : before[i]) << "texel " << col << "," << row;
        }
      }
    }
  }
}

// A source rectangle in the window together with the level it fills. Because w and h include the
// border, the bordered 10 x 6 case has an interior of 8 x 4, which keeps the interior sizes powers
// of two.
struct CopyCase {
  const char *name;
  GLenum internalFormat;
  GLint border, dimension;
  GLint x, y, w, h;  // read rectangle (w and h include the border)
  GLenum format;
  GLint components;
};

// Frame buffer to level, compared with the frame buffer read by glReadPixels and stored with
// glTexImage: both roads must put the same texels into every storage format.
TEST_F(TextureImages, CopyFromFrameBufferEqualsReadPixels) {
  std::vector<GLubyte> picture = pattern((size_t)64 * 64 * 4, 9);
  // With the identity matrices this is the window's lower left corner, so pixel (0, 0) of the
  // picture lands on pixel (0, 0) of the window.
  glRasterPos2f(-1.0f, -1.0f);
  glDrawPixels(64, 64, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
  ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
  std::vector<GLubyte> shown(picture.size());
  glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
  // The step of 4 visits one byte per pixel, its red. This only establishes that the picture was
  // drawn; the texture comparisons below use what glReadPixels returns, not the original picture.
  for (size_t i = 0; i < (size_t)64 * 60 * 4; i += 4)  // (the top rows need not be drawn)
    ASSERT_LE(std::abs((int)shown[i] - (int)picture[i]), 8) << "the picture is in the frame buffer, pixel " << i / 4;
  const CopyCase cases[] = {
      {"RGB555", GL_RGB, 0, 2, 3, 5, 16, 8, GL_RGB, 3},
      {"ARGB4444", GL_RGBA4, 0, 2, 40, 50, 8, 8, GL_RGBA, 4},
      {"ARGB1555", GL_RGB5_A1, 0, 2, 0, 0, 4, 16, GL_RGBA, 4},
      {"A4", GL_ALPHA, 0, 2, 10, 10, 8, 4, GL_ALPHA, 1},
      {"luminance in RGB555", GL_LUMINANCE, 0, 2, 7, 1, 8, 8, GL_LUMINANCE, 1},
      {"RGB888 bordered", GL_RGB8, 1, 2, 20, 30, 10, 6, GL_RGB, 3},
      {"RGBA8888 bordered", GL_RGBA, 1, 2, 54, 54, 10, 10, GL_RGBA, 4},
      {"L8A8 bordered", GL_LUMINANCE_ALPHA, 1, 2, 1, 2, 6, 10, GL_LUMINANCE_ALPHA, 2},
      {"I8 bordered", GL_INTENSITY, 1, 2, 0, 60, 4, 4, GL_LUMINANCE, 1},
      {"1D RGB555", GL_RGB, 0, 1, 11, 33, 32, 1, GL_RGB, 3},
      {"1D A8 bordered", GL_ALPHA, 1, 1, 5, 63, 10, 1, GL_ALPHA, 1},
  };
  for (const CopyCase &c : cases) {
    SCOPED_TRACE(c.name);
    const GLenum tgt = c.dimension == 1 ? GL_TEXTURE_1D : GL_TEXTURE_2D;
    // The pixels travel as RGBA floats whatever the base format of the level, so glTexImage does
    // the same reduction to luminance, alpha or intensity that the copy has to do.
    std::vector<GLfloat> read((size_t)c.w * c.h * 4);
    glReadPixels(c.x, c.y, c.w, c.h, GL_RGBA, GL_FLOAT, read.data());
    if (c.dimension == 1)
      glTexImage1D(tgt, 0, (GLint)c.internalFormat, c.w, c.border, GL_RGBA, GL_FLOAT, read.data());
    else
      glTexImage2D(tgt, 0, (GLint)c.internalFormat, c.w, c.h, c.border, GL_RGBA, GL_FLOAT, read.data());
    // The two buffers start with different fills, zero and 0xEE, so they cannot compare equal just
    // because neither read-back wrote anything.
    std::vector<GLubyte> expected((size_t)c.w * c.h * c.components), copied(expected.size(), 0xEE);
    glGetTexImage(tgt, 0, c.format, GL_UNSIGNED_BYTE, expected.data());
    if (c.dimension == 1)
      glCopyTexImage1D(tgt, 0, c.internalFormat, c.x, c.y, c.w, c.border);
    else
      glCopyTexImage2D(tgt, 0, c.internalFormat, c.x, c.y, c.w, c.h, c.border);
    glGetTexImage(tgt, 0, c.format, GL_UNSIGNED_BYTE, copied.data());
    ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(copied, expected);

    // A sub-rectangle copied from elsewhere equals the same pixels read and stored as a sub-image.
    const GLint sw = c.w / 2, sh = c.dimension == 1 ? 1 : c.h / 2, sx = 64 - sw, sy = 3;
    std::vector<GLfloat> sub((size_t)sw * sh * 4);
    glReadPixels(sx, sy, sw, sh, GL_RGBA, GL_FLOAT, sub.data());
    if (c.dimension == 1) {
      glTexSubImage1D(tgt, 0, 1, sw, GL_RGBA, GL_FLOAT, sub.data());
    } else {
      glTexSubImage2D(tgt, 0, 1, 1, sw, sh, GL_RGBA, GL_FLOAT, sub.data());
    }
    glGetTexImage(tgt, 0, c.format, GL_UNSIGNED_BYTE, expected.data());
    // For a 1D case this touches only the 2D texture. For a 2D case it replaces the level under
    // test, so expected has to be read before this line, and the level must be defined again below
    // before the copy.
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 4, 4, 0);  // another texture's level: no effect here
    if (c.dimension == 1) {
      glTexImage1D(tgt, 0, (GLint)c.internalFormat, c.w, c.border, GL_RGBA, GL_FLOAT, read.data());
      glCopyTexSubImage1D(tgt, 0, 1, sx, sy, sw);
    } else {
      // Both roads must start from the same texels, since the comparison covers the whole level
      // and not just the rectangle that was replaced.
      glTexImage2D(tgt, 0, (GLint)c.internalFormat, c.w, c.h, c.border, GL_RGBA, GL_FLOAT, read.data());
      glCopyTexSubImage2D(tgt, 0, 1, 1, sx, sy, sw, sh);
    }
    glGetTexImage(tgt, 0, c.format, GL_UNSIGNED_BYTE, copied.data());
    ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(copied, expected);
  }
}

// An expectedWidth of 0 stands for a refused image, and the test then expects the internal format
// to read as 0 too.
struct ProxyCase {
  const char *name;
  GLenum target;
  GLint level, width, height, border;
  GLint expectedWidth;
};

TEST_F(TextureImages, ProxiesAnswerWithoutStorage) {
  // The largest accepted interior halves with each level: 1024 at level 0, 512 at level 1. A
  // border does not count against it, so 1026 = 1024 + 2 passes, and 64 at level 4 passes because
  // 64 << 4 = 1024.
  const ProxyCase cases[] = {
      {"1024 at level 0", GL_PROXY_TEXTURE_2D, 0, 1024, 1024, 0, 1024},
      {"1024 at level 1", GL_PROXY_TEXTURE_2D, 1, 1024, 1024, 0, 0},
      {"1024 tall at level 1", GL_PROXY_TEXTURE_2D, 1, 4, 1024, 0, 0},
      {"512 at level 1", GL_PROXY_TEXTURE_2D, 1, 512, 512, 0, 512},
      {"bordered 1026 at level 0", GL_PROXY_TEXTURE_2D, 0, 1026, 1026, 1, 1026},
      {"1D 2048", GL_PROXY_TEXTURE_1D, 0, 2048, 1, 0, 0},
      {"1D 64 at level 4", GL_PROXY_TEXTURE_1D, 4, 64, 1, 0, 64},
  };
  for (const ProxyCase &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.target == GL_PROXY_TEXTURE_1D)
      glTexImage1D(c.target, c.level, GL_RGBA, c.width, c.border, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    else
      glTexImage2D(c.target, c.level, GL_RGBA, c.width, c.height, c.border, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // A proxy reports a refusal through its zeroed level state, so there must be no error for the
    // oversized cases either.
    EXPECT_EQ(error(), (GLenum)GL_NO_ERROR);
    // The fill of -1 differs from the 0 of a refusal, so a query that writes nothing is not taken
    // for an answer.
    GLint width = -1, format = -1;
    glGetTexLevelParameteriv(c.target, c.level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(c.target, c.level, GL_TEXTURE_COMPONENTS, &format);
    EXPECT_EQ(width, c.expectedWidth);
    EXPECT_EQ(format, c.expectedWidth ? GL_RGBA : 0);
    const TextureLevel *l =
        bound(0, c.target == GL_PROXY_TEXTURE_1D ? TEXTURE_TARGET_PROXY_1D : TEXTURE_TARGET_PROXY_2D)->levels[c.level];
    EXPECT_EQ(l->buffer, nullptr);
    // The real targets are untouched.
    EXPECT_EQ(level0(1)->buffer, nullptr);
    EXPECT_EQ(level0(2)->buffer, nullptr);
  }
  // The same over-large image on the real target is an error and allocates nothing.
  glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), (GLenum)GL_INVALID_VALUE);
  EXPECT_EQ(bound(0, TEXTURE_TARGET_2D)->levels[1]->buffer, nullptr);
}

// The call is stored and run later in the loop. The lambdas capture the test's locals by
// reference, so they may only run while that test body is active.
struct ErrorCase {
  const char *name;
  std::function<void()> call;
  GLenum error;
};

// Each failing call leaves the 2D texture's defined level 0 (and the empty level 1) as they were.
TEST_F(TextureImages, ArgumentErrorsInOrderLeaveTheTextureUnchanged) {
  // Without a border and with 8 x 8 texels, the level has known edges for the sub-image cases: x =
  // -1 is outside, and 5 + 4 = 9 passes the right edge.
  const StorageCase &c = kStorage[8];  // ARGB4444, 8 x 8
  std::vector<GLubyte> pixels = pattern(bytes(c), 3);
  const GLubyte *p = pixels.data();
  // Object 5 bound on both units for the call (it must stay without storage), then unbound.
  auto onTwoUnits = [&](const std::function<void()> &call) {
    // The object must be bound on both units while unit 0 is the selected one, since the call
    // under test acts on the selected unit.
    glBindTexture(GL_TEXTURE_2D, 5);
    selectUnit(1);
    glBindTexture(GL_TEXTURE_2D, 5);
    selectUnit(0);
    call();
    // Has to come before the unbinding: level0 looks at unit 0, which still holds object 5 here
    // and holds the default object afterwards.
    EXPECT_EQ(level0(2)->buffer, nullptr);
    // Undoes both bindings and ends with unit 0 selected and the default object on it, because the
    // loop compares that object's level. The error raised by the call stays pending through these
    // binds until the loop reads it.
    selectUnit(1);
    glBindTexture(GL_TEXTURE_2D, 0);
    selectUnit(0);
    glBindTexture(GL_TEXTURE_2D, 0);
  };
  const ErrorCase cases[] = {
      {"3_3_2 with RGBA", [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE_3_3_2_EXT, p); },
       GL_INVALID_OPERATION},
      {"bad type before bad format", [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_DEPTH_COMPONENT, GL_DOUBLE, p); },
       GL_INVALID_ENUM},
      {"4_4_4_4 with RGB", [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4_EXT, p); },
       GL_INVALID_OPERATION},
      {"bitmap with RGBA", [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGBA, GL_BITMAP, p); },
       GL_INVALID_ENUM},
      {"depth format", [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, p); },
       GL_INVALID_ENUM},
      {"2D image on the 1D target", [&] { glTexImage2D(GL_TEXTURE_1D, 0, GL_RGB, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       GL_INVALID_ENUM},
      {"level 11 before a bad internal format",
       [&] { glTexImage2D(GL_TEXTURE_2D, 11, GL_RGB2_EXT, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); }, GL_INVALID_VALUE},
      {"level -1", [&] { glTexImage2D(GL_TEXTURE_2D, -1, GL_RGB, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       GL_INVALID_VALUE},
      {"colour-index internal format",
       [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       GL_INVALID_ENUM},
      {"RGB2", [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB2_EXT, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       GL_INVALID_ENUM},
      {"internal format before border", [&] { glTexImage2D(GL_TEXTURE_2D, 0, 5, 8, 8, 2, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       GL_INVALID_ENUM},
      {"border 2", [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 2, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       GL_INVALID_VALUE},
      {"width 6", [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 6, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       GL_INVALID_VALUE},
      {"height -1", [&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, -1, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       GL_INVALID_VALUE},
      {"1D width 1 with border", [&] { glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       GL_INVALID_VALUE},
      {"too large at level 1", [&] { glTexImage2D(GL_TEXTURE_2D, 1, GL_RGB, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
       GL_INVALID_VALUE},
      {"out of memory",
       [&] {
         // The failing heap is in place for this one call only. The 16 x 16 request is larger than
         // the 8 x 8 level already there, so storage has to grow, and the old block must survive
         // the failure.
         auto saved = gc->imports.realloc;
         gc->imports.realloc = failingRealloc;
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
         gc->imports.realloc = saved;
       },
       GL_OUT_OF_MEMORY},
      {"image into an object bound on two units",
       [&] { onTwoUnits([&] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); }); },
       GL_INVALID_OPERATION},
      {"copy into an object bound on two units",
       [&] { onTwoUnits([&] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 8, 8, 0); }); },
       GL_INVALID_OPERATION},
      {"inside glBegin",
       [&] {
         // The glEnd is needed so that the following cases run outside a primitive. The error
         // recorded by glTexImage2D stays pending until the loop reads it.
         glBegin(GL_POINTS);
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, p);
         glEnd();
       },
       GL_INVALID_OPERATION},
      {"sub-image on the proxy", [&] { glTexSubImage2D(GL_PROXY_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p); },
       GL_INVALID_ENUM},
      {"sub-image of a level never specified",
       [&] { glTexSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p); }, GL_INVALID_OPERATION},
      {"sub-image format before the level",
       [&] { glTexSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, p); }, GL_INVALID_ENUM},
      {"sub-image at x -1 without border",
       [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, -1, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, p); }, GL_INVALID_VALUE},
      {"sub-image past the right edge",
       [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, 5, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, p); }, GL_INVALID_VALUE},
      {"sub-image of negative height",
       [&] { glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, -1, GL_RGBA, GL_UNSIGNED_BYTE, p); }, GL_INVALID_VALUE},
      {"copy with internal format 3", [&] { glCopyTexImage2D(GL_TEXTURE_2D, 0, 3, 0, 0, 8, 8, 0); },
       GL_INVALID_ENUM},
      {"copy into the proxy", [&] { glCopyTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGB, 0, 0, 8, 8, 0); },
       GL_INVALID_ENUM},
      {"copy: the generic error comes first", [&] { glCopyTexImage2D(GL_TEXTURE_2D, -1, 3, 0, 0, 8, 8, 0); },
       GL_INVALID_VALUE},
      {"copy of width 6", [&] { glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 6, 8, 0); }, GL_INVALID_VALUE},
      {"copy sub-image of a level never specified",
       [&] { glCopyTexSubImage2D(GL_TEXTURE_2D, 1, 0, 0, 0, 0, 1, 1); }, GL_INVALID_OPERATION},
      {"copy sub-image past the top", [&] { glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 7, 0, 0, 1, 2); },
       GL_INVALID_VALUE},
      {"read back 4_4_4_4 as RGB",
       [&] {
         // Room for four bytes per texel, more than a packed 16-bit read-back would need, so even
         // a call that wrongly went ahead would stay inside the buffer.
         std::vector<GLubyte> out(8 * 8 * 4);
         glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4_EXT, out.data());
       },
       GL_INVALID_OPERATION},
      {"read back the proxy",
       [&] {
         std::vector<GLubyte> out(8 * 8 * 4);
         glGetTexImage(GL_PROXY_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
       },
       GL_INVALID_ENUM},
  };
  define(c, p);
  ASSERT_EQ(error(), (GLenum)GL_NO_ERROR);
  const std::vector<GLubyte> image = get(c);
  // Copies the struct, not the texels: saved.buffer is the same address as the level's. Comparing
  // it later reveals a reallocation, while image holds the contents for comparison.
  const TextureLevel saved = *level0(2);
  // The cases share one texture and run in order, so each depends on the ones before it having
  // changed nothing.
  for (const ErrorCase &e : cases) {
    SCOPED_TRACE(e.name);
    e.call();
    // GL keeps the first error until it is read. Reading it through error() also clears it, so
    // that the next case starts from GL_NO_ERROR.
    EXPECT_EQ(error(), e.error);
    const TextureLevel *l = level0(2);
    EXPECT_EQ(l->buffer, saved.buffer);
    EXPECT_EQ(l->width, saved.width);
    EXPECT_EQ(l->height, saved.height);
    EXPECT_EQ(l->formatIndex, saved.formatIndex);
    EXPECT_EQ(l->requestedFormat, saved.requestedFormat);
    // Level 1 must remain empty for the later cases that expect GL_INVALID_OPERATION from a level
    // never specified.
    EXPECT_EQ(bound(0, TEXTURE_TARGET_2D)->levels[1]->buffer, nullptr);
    // The fields above would not show texels overwritten in place, so the contents are read back
    // and compared as well.
    EXPECT_EQ(get(c), image);
  }
}

}  // namespace

namespace {

// The expected values are the answers of the level queries, which can differ from the arguments:
// width 2 with border 1 leaves 2 - 2 * 1 = 0 texels inside, and the level then answers 0 x 0 with
// internal format 1 and has no storage.
struct DefinitionCase {
  const char *name;
  std::function<void()> call;
  GLint width, height;  // as glGetTexLevelParameter answers them
  GLint internalFormat;
  bool storage;
};

TEST_F(TextureImages, DefinitionsWithoutTexelsOrWithPackedImages) {
  const GLubyte rgb[4 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  const DefinitionCase cases[] = {
      {"width 2 with border 1 is an empty image",
       [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE, nullptr); }, 0, 0, 1, false},
      {"no pixels define the level without texels",
       [] { glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA4, 16, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr); }, 16, 4,
       GL_RGBA4, true},
      {"a 1D level answers its height without the border",
       [] { glTexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, 6, 1, GL_RGB, GL_UNSIGNED_BYTE, nullptr); }, 6, 1,
       GL_LUMINANCE, true},
      {"an image from a display list ignores the unpack modes",
       [&] {
         // Each of these modes differs from the packed layout of rgb. Applied to the list image,
         // the skip would start at the second texel and the alignment would stretch the 6-byte
         // rows to 8, so a list command that obeyed them would give another image.
         glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
         glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
         glPixelStorei(GL_UNPACK_SWAP_BYTES, 1);
         __glTexImage2DFromList(gc, GL_TEXTURE_2D, 0, GL_RGB8, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
         // Reads its single texel from the start of rgb, so texel (1, 1) changes from (100, 110,
         // 120) to (10, 20, 30).
         __glTexSubImage2DFromList(gc, GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
         // Goes back to the alignment of 1 from SetUp, not GL's default of 4, because the
         // read-back comparison after the loop again uses packed rows.
         glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
         glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
         glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
       },
       2, 2, GL_RGB8, true},
  };
  for (const DefinitionCase &c : cases) {
    SCOPED_TRACE(c.name);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Gives the 2D level storage before each call, so the empty-image case has to drop a buffer
    // that exists and does not pass on a level that never had one.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    TextureObject *tex = bound(0, TEXTURE_TARGET_2D);
    // Cleared after the setup image, so a mark found later can only come from the call itself.
    tex->changed = 0;
    c.call();
    EXPECT_EQ(error(), (GLenum)GL_NO_ERROR);
    // Tells the 1D case by its expected size, 6 x 1. Another 1D case with a different size would
    // be looked up on the 2D target unless this condition is extended.
    const bool oneD = c.height == 1 && c.width == 6;
    const GLenum tgt = oneD ? GL_TEXTURE_1D : GL_TEXTURE_2D;
    GLint w = -1, h = -1, f = -1;
    glGetTexLevelParameteriv(tgt, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(tgt, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(tgt, 0, GL_TEXTURE_COMPONENTS, &f);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(f, c.internalFormat);
    EXPECT_EQ(level0(oneD ? 1 : 2)->buffer != nullptr, c.storage);
    // tex is the 2D object, which the 1D call does not define, so nothing is asked of its mark in
    // that case.
    if (!oneD) {
      EXPECT_EQ(tex->changed, 1) << "the object is marked changed";
    }
  }
  // The list image was read as tightly packed rows, and the list sub-image replaced texel (1, 1):
  // the same as the immediate commands give with neutral unpack modes.
  GLubyte fromList[4 * 3], immediate[4 * 3];
  // Reads the level left by the last case of the loop, so the display-list case has to stay last
  // in the table.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, fromList);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, immediate);
  EXPECT_EQ(std::vector<GLubyte>(fromList, fromList + 12), std::vector<GLubyte>(immediate, immediate + 12));
  // Element 9 is the red of texel 3, at (1, 1). The sub-image's value is 10 and the image's own is
  // 100, so a limit of 50 separates them even after the loss of a 16-bit storage format.
  EXPECT_LT(immediate[9], 50) << "texel (1, 1) holds the sub-image's first texel, not the image's last";
}

struct MipmapCase {
  const char *name;
  GLint levels;        // levels defined: 8x8 down to (8 >> (levels - 1))
  GLenum odd;          // internal format of level 2, when not 0
  GLenum minFilter;
  GLboolean resident;  // complete with storage
};

// Each case defines a chain starting at 8 x 8, then asks for residency. The minification filter
// decides whether the rest of the chain matters: the same three levels fail with a mipmap filter
// and pass with GL_LINEAR.
TEST_F(TextureImages, MipmapCompletenessFollowsTheDefinedLevels) {
  const MipmapCase cases[] = {
      {"every level down to 1x1", 4, 0, GL_NEAREST_MIPMAP_NEAREST, GL_TRUE},
      {"the 1x1 level missing", 3, 0, GL_LINEAR_MIPMAP_LINEAR, GL_FALSE},
      {"the 1x1 level missing, no mipmapping", 3, 0, GL_LINEAR, GL_TRUE},
      {"level 2 of another internal format", 4, GL_RGBA4, GL_NEAREST_MIPMAP_LINEAR, GL_FALSE},
  };
  GLuint name = 40;
  for (const MipmapCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh name for each case gives an empty object; otherwise the 1 x 1 level of the first
    // case would still be there in the second.
    glBindTexture(GL_TEXTURE_2D, ++name);
    for (GLint l = 0; l < c.levels; l++) {
      // Gives 8, 4, 2 and 1 for levels 0 to 3, so stopping after three levels leaves out exactly
      // the 1 x 1 image.
      const GLint s = 8 >> l;
      const GLenum f = (l == 2 && c.odd) ? c.odd : GL_RGB5;
      glTexImage2D(GL_TEXTURE_2D, l, (GLint)f, s, s, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)c.minFilter);
    // 9 is neither GL_TRUE nor GL_FALSE, so an answer that was not written fails in both kinds of
    // case.
    GLboolean resident = 9;
    glAreTexturesResident(1, &name, &resident);
    EXPECT_EQ(resident, c.resident);
    // The last level comes from the base size, 8 >> 3 = 1, and is the same whether that level is
    // defined and whether the filter uses it.
    EXPECT_EQ(bound(0, TEXTURE_TARGET_2D)->maxLevel, 3);
    EXPECT_EQ(error(), (GLenum)GL_NO_ERROR);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// The 565 pixel of the draw buffer that the texel of each base format becomes.
GLuint pixel565(GLenum format, const GLubyte *t) {
  // Starting from black covers the alpha-only case: its texels become pixel 0. Intensity levels
  // arrive here as GL_LUMINANCE, the client format their storage cases use.
  GLubyte r = 0, g = 0, b = 0;
  switch (format) {
    case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA: r = g = b = t[0]; break;
    case GL_RGB:
    case GL_RGBA: r = t[0], g = t[1], b = t[2]; break;
    default: break;  // alpha alone: nothing of it shows in a 565 buffer
  }
  // Low bits are dropped, not rounded. The texel (255, 128, 8) becomes 31 << 11 | 32 << 5 | 1 =
  // 0xFC01.
  return (GLuint)(r >> 3) << 11 | (GLuint)(g >> 2) << 5 | (GLuint)(b >> 3);
}

// Field by field within one step: the level's own fetch widens 4- and 5-bit fields by its own
// rule, the read-back by the pack rule.
bool near565(GLuint a, GLuint b) {
  // The fields are compared as signed values so that the difference may be negative. They have to
  // be compared apart: 0x0800 and 0x07FF differ by 1 as numbers, yet their green fields are 0 and
  // 63.
  auto close = [](GLint x, GLint y) { return x - y <= 1 && y - x <= 1; };
  return close((GLint)(a >> 11), (GLint)(b >> 11)) && close((GLint)(a >> 5 & 63), (GLint)(b >> 5 & 63)) &&
         close((GLint)(a & 31), (GLint)(b & 31));
}

// Builds the frame-buffer-format copy of the level once, then checks after each kind of update
// that it still matches the level's own texels as glGetTexImage returns them.
TEST_F(TextureImages, FrameBufferCopyOfEveryStorageFormatStaysCurrent) {
  for (const StorageCase &c : kStorage) {
    if (c.dimension != 2) continue;
    SCOPED_TRACE(c.name);
    define(c, pattern(bytes(c), 5).data());
    TextureObject *tex = bound(0, TEXTURE_TARGET_2D);
    // The copy is made for the texture in use, which validation would normally set. No drawing
    // state is validated here, so it is set by hand and cleared at the end of the iteration.
    gc->textureUnits.textureInUse = tex;
    __glMakeFramebufferFormatTexture(gc);
    TextureLevel *l = tex->levels[0];
    ASSERT_NE(l->fbCopy, nullptr);
    // Reads the texels afresh on each call and compares them with the copy, one 16-bit pixel per
    // texel in the same order. A failed ASSERT inside a lambda leaves only the lambda, so the
    // steps after it still run.
    auto check = [&] {
      const std::vector<GLubyte> texels = get(c);
      const GLushort *copy = (const GLushort *)l->fbCopy;
      for (GLint i = 0; i < l->width * l->height; i++)
        ASSERT_TRUE(near565(copy[i], pixel565(c.format, &texels[(size_t)i * c.components])))
            << "texel " << i << ": " << copy[i] << " for " << pixel565(c.format, &texels[(size_t)i * c.components]);
    };
    check();
    // Sub-images and copies into the level keep the copy current.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, 3, 4, c.format, GL_UNSIGNED_BYTE, pattern(bytes(c), 6).data());
    check();
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 4, 0, 0, 0, 4, 3);
    check();
    // Re-specifying the level drops it.
    define(c, pattern(bytes(c), 7).data());
    // The level struct itself stays in place when it is defined again, which is why l can still be
    // used here.
    EXPECT_EQ(l->fbCopy, nullptr);
    gc->textureUnits.textureInUse = nullptr;
  }
}

// An allocator with no memory left, to be swapped in for the context's calloc while the picker
// runs.
void *failingCalloc(GlContext *, size_t, size_t) { return nullptr; }

// The fast span picker makes the copy for a 2D texture in use, and declines the state when the
// copy cannot be had, so that no stage reads a missing copy.
TEST_F(TextureImages, FastPathWithoutTheFrameBufferCopyDeclines) {
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, pattern(8 * 8 * 3, 1).data());
  // Only level 0 is defined, and GL's default minification filter uses mipmaps, so without this
  // the texture would be incomplete and not used for drawing.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glEnable(GL_TEXTURE_2D);
  __glValidateIfNeeded(gc);
  TextureObject *tex = bound(0, TEXTURE_TARGET_2D);
  // These are preconditions for the rest: unless the texture is in use and texturing is part of
  // the raster mode, the picker would have no reason to ask for a copy.
  ASSERT_EQ(gc->textureUnits.textureInUse, tex);
  ASSERT_NE(gc->span.rasterMode & MODE_TEXTURE, 0u);
  EXPECT_NE(tex->levels[0]->fbCopy, nullptr) << "validation made the copy";

  // Defining the level again drops the copy made by validation, so the picker has to allocate a
  // new one. The image is stored before calloc is replaced, which keeps the failure to the
  // picker's own allocation.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, pattern(8 * 8 * 3, 2).data());
  ASSERT_EQ(tex->levels[0]->fbCopy, nullptr);
  auto saved = gc->imports.calloc;
  gc->imports.calloc = failingCalloc;
  // The picker is called directly, and 0 is its answer for a state it declines. The failed
  // allocation must leave no copy behind and must not show up as a GL error.
  EXPECT_EQ(__glPickSpanStageProcs(gc), 0);
  gc->imports.calloc = saved;
  EXPECT_EQ(tex->levels[0]->fbCopy, nullptr);
  EXPECT_EQ(error(), (GLenum)GL_NO_ERROR);
  glDisable(GL_TEXTURE_2D);
}

}  // namespace
