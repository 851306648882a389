// Which DirectDraw surfaces the driver accepts, refuses or leaves to the runtime.
#include "direct_draw.h"

// Decides for each requested surface whether the driver accepts it, refuses it with an error or
// leaves it to the runtime. DdCanCreateSurface first turns away capabilities it does not deal
// with, then picks one rule by the kind of pixel format, or display_format_rule when the format is
// the screen's own. Rules return an HRESULT widened to 64 bits, or kPass, which becomes
// DDHAL_DRIVER_NOTHANDLED. Some rules also edit the caller's descriptor, clamping a size or moving
// a texture to system memory, so a request can be accepted in altered form.
static const int64_t kPass = -1;   // left to the runtime

static DWORD answer(DD_CANCREATESURFACEDATA *data, HRESULT r) {
  data->ddRVal = r;
  return DDHAL_DRIVER_HANDLED;
}

static bool offered(const DisplayPdev *pdev, DWORD code) {
  for (uint32_t i = 0; i < DdFourCCCount(pdev); i++) {
    if (pdev->ddFourCC[i] == code) {
      return true;
    }
  }
  return false;
}

static bool overlay_code(DWORD code) {
  return code == FOURCC_UYVY || code == FOURCC_YUY2 || code == FOURCC_YV12 || code == FOURCC_IF09 ||
         code == FOURCC_YVU9 || code == FOURCC_IV32 || code == FOURCC_IV31;
}

static bool planar_code(DWORD code) {
  return code == FOURCC_IF09 || code == FOURCC_YVU9 || code == FOURCC_IV32 || code == FOURCC_IV31 ||
         code == FOURCC_YV12 || code == FOURCC_420i;
}

// The order of the tests decides which error a caller sees: the code itself first, then the
// overlay's format and back buffers, and last whether an overlay is free or available at all.
static HRESULT fourcc_rule(const DisplayPdev *pdev, const DDSURFACEDESC *desc, DWORD caps) {
  DWORD code = desc->ddpfPixelFormat.dwFourCC;
  uint32_t bpp = pdev->bitsPerPixel;
  if ((code == 0 && bpp == 8) || (code != 0 && !offered(pdev, code))) {
    return DDERR_INVALIDPIXELFORMAT;
  }
  if (caps & DDSCAPS_OVERLAY) {
    if (!overlay_code(code) || (code == FOURCC_IF09 && bpp == 32)) {
      return DDERR_UNSUPPORTEDFORMAT;
    }
    // Packed YUV overlays may have one back buffer at most.
    if ((desc->dwFlags & DDSD_BACKBUFFERCOUNT) && desc->dwBackBufferCount > 1 &&
        (code == FOURCC_UYVY || code == FOURCC_YUY2)) {
      return DDERR_INVALIDPARAMS;
    }
    if (pdev->ddOverlayCount > 0) {
      return DDERR_OUTOFCAPS;
    }
    if (!pdev->ddOverlayAvailable) {
      return DDERR_NOOVERLAYHW;
    }
  } else if (caps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN)) {
    // Outside an overlay, planar formats are refused in video memory, as is every code at 8 bpp.
    if (planar_code(code) || bpp == 8) {
      return DDERR_UNSUPPORTEDFORMAT;
    }
  }
  if (code != 0) {
    return DD_OK;
  }
  // Code 0 asks for the display's own RGB format as a codec surface.
  DWORD bits = desc->ddpfPixelFormat.dwYUVBitCount;
  return (bpp == 16 && bits == 0x400) || (bpp == 32 && bits == 0x100) ? DD_OK : DDERR_INVALIDPIXELFORMAT;
}

static int64_t rgb_rule(DD_CANCREATESURFACEDATA *data, DWORD caps, uint32_t bpp) {
  DWORD bits = data->lpDDSurfaceDesc->ddpfPixelFormat.dwRGBBitCount;
  bool deep = bpp == 8 || bpp == 32;
  if ((caps & DDSCAPS_3DDEVICE) && (bits == 8 || bits == 32)) {
    return DDERR_INVALIDPIXELFORMAT;
  }
  if (caps & (DDSCAPS_TEXTURE | DDSCAPS_OFFSCREENPLAIN)) {
    if (deep) {
      // The error is stored although the request is passed on, so ddRVal is already set when the
      // runtime takes over.
      data->ddRVal = DDERR_INVALIDPIXELFORMAT;
      return kPass;
    }
    // Other depths fall through, and are refused at the end unless the Z-buffer test takes them.
    if (bits == 16) {
      return DD_OK;
    }
  }
  if (caps & DDSCAPS_ZBUFFER) {
    return deep ? kPass : bits == 16 ? DD_OK : DDERR_INVALIDPIXELFORMAT;
  }
  return DDERR_INVALIDPIXELFORMAT;
}

// Flipping surfaces are at most the screen: a size the caller named is refused, one it left open
// is clamped.
static HRESULT size_rule(const DisplayPdev *pdev, DDSURFACEDESC *desc) {
  // Height is tested first, so a surface too large both ways reports its height. On a 1024 x 768
  // screen an unnamed height of 900 becomes 768.
  if (desc->dwHeight > pdev->screenHeight) {
    if (desc->dwFlags & DDSD_HEIGHT) {
      return DDERR_TOOBIGHEIGHT;
    }
    desc->dwHeight = pdev->screenHeight;
  }
  if (desc->dwWidth > pdev->screenWidth) {
    if (desc->dwFlags & DDSD_WIDTH) {
      return DDERR_TOOBIGWIDTH;
    }
    desc->dwWidth = pdev->screenWidth;
  }
  return DD_OK;
}

static HRESULT flipping(const DisplayPdev *pdev, DDSURFACEDESC *desc, DWORD caps) {
  if (caps & DDSCAPS_OVERLAY) {
    return DDERR_INVALIDPIXELFORMAT;
  }
  // Only surfaces marked for flipping are held to the screen size.
  return caps & DDSCAPS_FLIP ? size_rule(pdev, desc) : DD_OK;
}

// The first matching group of capabilities decides, so a primary surface that is also a texture
// follows the flipping rule.
static int64_t display_format_rule(const DisplayPdev *pdev, DDSURFACEDESC *desc, DWORD caps) {
  bool deep = pdev->bitsPerPixel == 8 || pdev->bitsPerPixel == 32;
  if ((caps & DDSCAPS_3DDEVICE) && !(caps & DDSCAPS_PRIMARYSURFACE) && deep) {
    return DDERR_INVALIDPIXELFORMAT;
  }
  if (caps & (DDSCAPS_VISIBLE | DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_BACKBUFFER)) {
    return flipping(pdev, desc, caps);
  }
  if (caps & DDSCAPS_TEXTURE) {
    if (deep) {
      return DDERR_INVALIDPIXELFORMAT;
    }
    // Accepted textures are moved to system memory by swapping the capability bits in the caller's
    // descriptor.
    desc->ddsCaps.dwCaps = (caps & ~(DWORD)DDSCAPS_VIDEOMEMORY) | DDSCAPS_SYSTEMMEMORY;
    return DD_OK;
  }
  if (caps & DDSCAPS_OFFSCREENPLAIN) {
    return caps & DDSCAPS_VIDEOMEMORY ? flipping(pdev, desc, caps) : DD_OK;
  }
  if (caps & (DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY | DDSCAPS_FLIP)) {
    return caps & DDSCAPS_OVERLAY ? DDERR_INVALIDPIXELFORMAT : DD_OK;
  }
  // With none of the earlier capabilities set, an explicit system memory surface is accepted and
  // anything else is left to the runtime.
  return caps & DDSCAPS_SYSTEMMEMORY ? (int64_t)DD_OK : kPass;
}

extern "C" DWORD APIENTRY DdCanCreateSurface(DD_CANCREATESURFACEDATA *data) {
  DisplayPdev *pdev = DdDevice(data->lpDD);
  DDSURFACEDESC *desc = data->lpDDSurfaceDesc;
  DWORD caps = desc->ddsCaps.dwCaps;
  uint32_t bpp = pdev->bitsPerPixel;
  if ((caps & (DDSCAPS_PALETTE | DDSCAPS_MODEX)) || (bpp == 8 && (caps & DDSCAPS_ALPHA))) {
    return DDHAL_DRIVER_NOTHANDLED;
  }
  int64_t r;
  if (data->bIsDifferentPixelFormat) {
    DWORD flags = desc->ddpfPixelFormat.dwFlags;
    if (flags & DDPF_FOURCC) {
      r = fourcc_rule(pdev, desc, caps);
    } else if (flags & DDPF_RGB) {
      r = rgb_rule(data, caps, bpp);
    } else if (flags & DDPF_ZBUFFER) {
      // A Z-buffer format is left to the runtime at 8 and 32 bpp if the surface is a Z-buffer, and
      // accepted otherwise.
      r = (caps & DDSCAPS_ZBUFFER) && (bpp == 8 || bpp == 32) ? kPass : (int64_t)DD_OK;
    } else {
      r = DDERR_INVALIDPIXELFORMAT;
    }
  } else {
    r = display_format_rule(pdev, desc, caps);
  }
  return r == kPass ? DDHAL_DRIVER_NOTHANDLED : answer(data, (HRESULT)r);
}
