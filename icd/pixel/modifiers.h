// The span modifiers of the pixel paths: each converts one row from `in` to `out` and has the
// PixelSpanProc shape. Unpack members turn client data or texel storage into floats; pack
// members turn float rows back. The chain picker orders them; texture images and colour tables
// use the same members through the same chains.
#pragma once

#include "pixel/span_info.h"

#define PX_MODIFIER(name) void name(GlContext *gc, PixelSpanInfo *info, const void *in, void *out);

// Byte-level unpack stages: byte swap, copy of misaligned elements, and the selection of one
// source pixel per destination column under a shrinking x zoom.
PX_MODIFIER(__glPxSwapUnpack2)
PX_MODIFIER(__glPxSwapUnpack4)
PX_MODIFIER(__glPxAlignUnpack2)
PX_MODIFIER(__glPxAlignUnpack4)
PX_MODIFIER(__glPxShrinkUnpack1)
PX_MODIFIER(__glPxShrinkUnpack2)
PX_MODIFIER(__glPxShrinkUnpack4)
PX_MODIFIER(__glPxSwapUnpackShrink2)
PX_MODIFIER(__glPxSwapUnpackShrink4)
PX_MODIFIER(__glPxAlignUnpackShrink2)
PX_MODIFIER(__glPxAlignUnpackShrink4)
PX_MODIFIER(__glPxPickUbyte)
PX_MODIFIER(__glPxPickRgbUbyte)
PX_MODIFIER(__glPxPickRgbaUbyte)

// Client types to floats: colour and depth values in [0, 1] (signed types in [-1, 1]).
PX_MODIFIER(__glPxUnpackUbyte)
PX_MODIFIER(__glPxUnpackByte)
PX_MODIFIER(__glPxUnpackUshort)
PX_MODIFIER(__glPxUnpackShort)
PX_MODIFIER(__glPxUnpackUint)
PX_MODIFIER(__glPxUnpackInt)
// Packed and storage types: one element in, three or four components out.
PX_MODIFIER(__glPxUnpackUbyte332)
PX_MODIFIER(__glPxUnpackUshort4444)
PX_MODIFIER(__glPxUnpackUshort5551)
PX_MODIFIER(__glPxUnpackUint8888)
PX_MODIFIER(__glPxUnpackUint1010102)
PX_MODIFIER(__glPxUnpackTexel565)
PX_MODIFIER(__glPxUnpackTexel555)
PX_MODIFIER(__glPxUnpackTexel1555)
PX_MODIFIER(__glPxUnpackTexel4444)
PX_MODIFIER(__glPxUnpackTexelA4)  // alpha-4 levels read back: the alpha alone
// Storage of three colours read back for a luminance level: red alone.
PX_MODIFIER(__glPxKeepFirstOf3)
// Indices and stencil values: the value itself.
PX_MODIFIER(__glPxUnpackIndexUbyte)
PX_MODIFIER(__glPxUnpackIndexByte)
PX_MODIFIER(__glPxUnpackIndexUshort)
PX_MODIFIER(__glPxUnpackIndexShort)
PX_MODIFIER(__glPxUnpackIndexUint)
PX_MODIFIER(__glPxUnpackIndexInt)
// GL_BITMAP rows to 1.0 and 0.0, all bits or the first of each step group.
PX_MODIFIER(__glPxUnpackBitmap)
PX_MODIFIER(__glPxUnpackBitmapShrink)
PX_MODIFIER(__glPxClampUnpacked)

// Expansion of a format's components to RGBA, in colour-buffer units or in [0, 1].
PX_MODIFIER(__glPxExpandRedScaled)
PX_MODIFIER(__glPxExpandRed)
PX_MODIFIER(__glPxExpandGreenScaled)
PX_MODIFIER(__glPxExpandGreen)
PX_MODIFIER(__glPxExpandBlueScaled)
PX_MODIFIER(__glPxExpandBlue)
PX_MODIFIER(__glPxExpandAlphaScaled)
PX_MODIFIER(__glPxExpandAlpha)
PX_MODIFIER(__glPxExpandRgbScaled)
PX_MODIFIER(__glPxExpandRgb)
PX_MODIFIER(__glPxExpandBgrScaled)
PX_MODIFIER(__glPxExpandBgr)
PX_MODIFIER(__glPxExpandRgbaScaled)
PX_MODIFIER(__glPxExpandAbgrScaled)
PX_MODIFIER(__glPxExpandAbgr)
PX_MODIFIER(__glPxExpandBgraScaled)
PX_MODIFIER(__glPxExpandBgra)
PX_MODIFIER(__glPxExpandLuminanceScaled)
PX_MODIFIER(__glPxExpandLuminance)
PX_MODIFIER(__glPxExpandLuminanceAlphaScaled)
PX_MODIFIER(__glPxExpandLuminanceAlpha)
PX_MODIFIER(__glPxExpandLumAlphaStorageScaled)
PX_MODIFIER(__glPxExpandLumAlphaStorage)
PX_MODIFIER(__glPxExpandIntensityScaled)
PX_MODIFIER(__glPxExpandIntensity)

// Pack side: colour-buffer units back to [0, 1], reduction of RGBA to the destination's
// components, and the rebuilding of the components a packed destination reads.
PX_MODIFIER(__glPxUnscaleRgba)
PX_MODIFIER(__glPxReduceRedScaled)
PX_MODIFIER(__glPxReduceRed)
PX_MODIFIER(__glPxReduceGreenScaled)
PX_MODIFIER(__glPxReduceGreen)
PX_MODIFIER(__glPxReduceBlueScaled)
PX_MODIFIER(__glPxReduceBlue)
PX_MODIFIER(__glPxReduceAlphaScaled)
PX_MODIFIER(__glPxReduceAlpha)
PX_MODIFIER(__glPxReduceRgbScaled)
PX_MODIFIER(__glPxReduceRgb)
PX_MODIFIER(__glPxReduceBgrScaled)
PX_MODIFIER(__glPxReduceBgr)
PX_MODIFIER(__glPxReduceRgbaScaled)
PX_MODIFIER(__glPxReduceAbgrScaled)
PX_MODIFIER(__glPxReduceAbgr)
PX_MODIFIER(__glPxReduceBgraScaled)
PX_MODIFIER(__glPxReduceBgra)
PX_MODIFIER(__glPxReduceLumAlphaStorageScaled)
PX_MODIFIER(__glPxReduceLumAlphaStorage)
PX_MODIFIER(__glPxReduceLuminanceScaled)       // reads: L = r + g + b, at most 1
PX_MODIFIER(__glPxReduceLuminanceAlphaScaled)  // reads: L as above, then alpha
PX_MODIFIER(__glPxReplicateLuminance)
PX_MODIFIER(__glPxClampFloat)
PX_MODIFIER(__glPxClampSigned)

// Floats to client types.
PX_MODIFIER(__glPxPackUbyte)
PX_MODIFIER(__glPxPackByte)
PX_MODIFIER(__glPxPackUshort)
PX_MODIFIER(__glPxPackShort)
PX_MODIFIER(__glPxPackUint)
PX_MODIFIER(__glPxPackDepthUint)  // depths: GL's d x (2^32 - 1), 1.0 to 0xFFFFFFFF
PX_MODIFIER(__glPxPackInt)
PX_MODIFIER(__glPxPackUbyte332)
PX_MODIFIER(__glPxPackUshort4444)
PX_MODIFIER(__glPxPackUshort5551)
PX_MODIFIER(__glPxPackUint8888)
PX_MODIFIER(__glPxPackUint1010102)
PX_MODIFIER(__glPxPackTexel565)
PX_MODIFIER(__glPxPackTexel555)
PX_MODIFIER(__glPxPackTexel1555)
PX_MODIFIER(__glPxPackTexel4444)
PX_MODIFIER(__glPxPackTexelA4)
PX_MODIFIER(__glPxPackIndexUbyte)
PX_MODIFIER(__glPxPackIndexByte)
PX_MODIFIER(__glPxPackIndexUshort)
PX_MODIFIER(__glPxPackIndexShort)
PX_MODIFIER(__glPxPackIndexUint)
PX_MODIFIER(__glPxPackIndexInt)
PX_MODIFIER(__glPxPackIndexBitmap)
// Byte-level pack stages: the client row written with swapped bytes, or byte by byte.
PX_MODIFIER(__glPxSwapPack2)
PX_MODIFIER(__glPxSwapPack4)
PX_MODIFIER(__glPxAlignPack2)
PX_MODIFIER(__glPxAlignPack4)

// Unsigned bytes straight into 16-bit texel storage, without floats.
PX_MODIFIER(__glPxConvUbyteTexel565L)
PX_MODIFIER(__glPxConvUbyteTexel565Rgb)
PX_MODIFIER(__glPxConvUbyteTexel565Rgba)
PX_MODIFIER(__glPxConvUbyteTexel555L)
PX_MODIFIER(__glPxConvUbyteTexel555Rgb)
PX_MODIFIER(__glPxConvUbyteTexel555Rgba)
PX_MODIFIER(__glPxConvUbyteTexel1555La)
PX_MODIFIER(__glPxConvUbyteTexel1555Rgba)
PX_MODIFIER(__glPxConvUbyteTexel4444I)
PX_MODIFIER(__glPxConvUbyteTexel4444La)
PX_MODIFIER(__glPxConvUbyteTexel4444Rgba)
PX_MODIFIER(__glPxConvUbyteTexelA4)
// A row with the same layout on both sides.
PX_MODIFIER(__glPxCopySpan)

#undef PX_MODIFIER
