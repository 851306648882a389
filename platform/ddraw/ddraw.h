// The DirectDraw client runtime as applications and the OpenGL client driver see it: the COM
// interfaces IDirectDraw, IDirectDraw2, IDirectDrawSurface and IDirectDrawClipper as tables of
// procedures in the published method order, their identifiers, the published result codes and
// flags, and DirectDrawCreate. The runtime drives the display driver's HAL through the host in
// ddraw_host.h; methods the system does not offer answer DDERR_UNSUPPORTED.
#pragma once

#include "ddraw/ddrawint.h"
#include "win32/win32.h"

// ---- Identifiers ----
typedef struct _GUID {
  // The four fields come to 4 + 2 + 2 + 8 = 16 bytes with no padding between them, so two
  // identifiers can be compared as 16 raw bytes. A field of another size would break that and the
  // binary layout clients pass.
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID, IID;
// A C++ reference, passed as an address like the pointer a C client hands over, so the two agree
// at the binary level. A caller cannot legally pass null here, unlike with a pointer argument.
typedef const IID &REFIID;
typedef GUID *LPGUID;

// These are declarations: each identifier needs exactly one definition in the program. C linkage
// keeps the names unmangled, so code built apart from the runtime can link to them.
extern "C" const IID IID_IUnknown;
extern "C" const IID IID_IDirectDraw;
extern "C" const IID IID_IDirectDraw2;
extern "C" const IID IID_IDirectDrawSurface;
extern "C" const IID IID_IDirectDrawClipper;

#define S_OK ((HRESULT)0)
// Failure codes have the top bit set, so as a signed 32-bit HRESULT they are negative, while S_OK
// is zero. Clients may test the sign alone, so a success code must not have that bit.
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
// An alias, not a second code: a client that compares a failed QueryInterface with either name
// gets the same result.
#define DDERR_NOINTERFACE E_NOINTERFACE

// ---- Result codes besides the HAL's (ddrawint.h) ----
#define DDERR_ALREADYINITIALIZED ((HRESULT)0x88760005)
// Each value has the failure bit, the facility 0x876 and a code in the low 16 bits: 0x88760014 is
// code 0x14, or 20. Clients compare the whole value, so a changed digit makes an error
// unrecognisable to them.
#define DDERR_CANNOTATTACHSURFACE ((HRESULT)0x8876000A)
#define DDERR_CANNOTDETACHSURFACE ((HRESULT)0x88760014)
#define DDERR_CURRENTLYNOTAVAIL ((HRESULT)0x88760028)
#define DDERR_EXCEPTION ((HRESULT)0x88760037)
#define DDERR_HEIGHTALIGN ((HRESULT)0x8876005A)
#define DDERR_INCOMPATIBLEPRIMARY ((HRESULT)0x8876005F)
#define DDERR_INVALIDCAPS ((HRESULT)0x88760064)
#define DDERR_INVALIDCLIPLIST ((HRESULT)0x8876006E)
#define DDERR_INVALIDMODE ((HRESULT)0x88760078)
// The clipper's HRESULT methods give this answer when the DdCallers check refuses the object,
// before they look at any other argument.
#define DDERR_INVALIDOBJECT ((HRESULT)0x88760082)
#define DDERR_LOCKEDSURFACES ((HRESULT)0x887600A0)
#define DDERR_NO3D ((HRESULT)0x887600AA)
#define DDERR_NOALPHAHW ((HRESULT)0x887600B4)
// What GetClipList answers for a clipper with no window. It differs from an empty region, which
// succeeds with a count of zero rectangles.
#define DDERR_NOCLIPLIST ((HRESULT)0x887600CD)
#define DDERR_NOCOLORCONVHW ((HRESULT)0x887600D2)
#define DDERR_NOCOOPERATIVELEVELSET ((HRESULT)0x887600D4)
#define DDERR_NOCOLORKEY ((HRESULT)0x887600D7)
#define DDERR_NOCOLORKEYHW ((HRESULT)0x887600DC)
#define DDERR_NODIRECTDRAWSUPPORT ((HRESULT)0x887600DE)
#define DDERR_NOEXCLUSIVEMODE ((HRESULT)0x887600E1)
#define DDERR_NOFLIPHW ((HRESULT)0x887600E6)
#define DDERR_NOGDI ((HRESULT)0x887600F0)
#define DDERR_NOMIRRORHW ((HRESULT)0x887600FA)
#define DDERR_NOTFOUND ((HRESULT)0x887600FF)
#define DDERR_NORASTEROPHW ((HRESULT)0x88760118)
#define DDERR_NOROTATIONHW ((HRESULT)0x88760122)
#define DDERR_NOSTRETCHHW ((HRESULT)0x88760136)
#define DDERR_NOT4BITCOLOR ((HRESULT)0x8876013C)
#define DDERR_NOT4BITCOLORINDEX ((HRESULT)0x8876013D)
#define DDERR_NOT8BITCOLOR ((HRESULT)0x88760140)
#define DDERR_NOTEXTUREHW ((HRESULT)0x8876014A)
#define DDERR_NOVSYNCHW ((HRESULT)0x8876014F)
#define DDERR_NOZBUFFERHW ((HRESULT)0x88760154)
#define DDERR_NOZOVERLAYHW ((HRESULT)0x8876015E)
#define DDERR_OUTOFVIDEOMEMORY ((HRESULT)0x8876017C)
#define DDERR_OVERLAYCANTCLIP ((HRESULT)0x8876017E)
#define DDERR_OVERLAYCOLORKEYONLYONEACTIVE ((HRESULT)0x88760180)
#define DDERR_PALETTEBUSY ((HRESULT)0x88760183)
#define DDERR_COLORKEYNOTSET ((HRESULT)0x88760190)
#define DDERR_SURFACEALREADYATTACHED ((HRESULT)0x8876019A)
#define DDERR_SURFACEALREADYDEPENDENT ((HRESULT)0x887601A4)
#define DDERR_SURFACEBUSY ((HRESULT)0x887601AE)
#define DDERR_CANTLOCKSURFACE ((HRESULT)0x887601B3)
#define DDERR_SURFACEISOBSCURED ((HRESULT)0x887601B8)
#define DDERR_SURFACENOTATTACHED ((HRESULT)0x887601CC)
#define DDERR_TOOBIGSIZE ((HRESULT)0x887601E0)
#define DDERR_UNSUPPORTEDMASK ((HRESULT)0x88760208)
#define DDERR_VERTICALBLANKINPROGRESS ((HRESULT)0x88760219)
// From here to DDERR_UNSUPPORTEDMODE the codes run without a gap, 0x230 to 0x24E, so there is no
// free value among them for another code. The codes before this one are spaced out.
#define DDERR_XALIGN ((HRESULT)0x88760230)
#define DDERR_INVALIDDIRECTDRAWGUID ((HRESULT)0x88760231)
#define DDERR_DIRECTDRAWALREADYCREATED ((HRESULT)0x88760232)
#define DDERR_NODIRECTDRAWHW ((HRESULT)0x88760233)
#define DDERR_PRIMARYSURFACEALREADYEXISTS ((HRESULT)0x88760234)
#define DDERR_NOEMULATION ((HRESULT)0x88760235)
// Here the call fails but still returns something: GetClipList writes the byte count it needs to
// the size argument, so the client can enlarge its buffer and ask again.
#define DDERR_REGIONTOOSMALL ((HRESULT)0x88760236)
#define DDERR_CLIPPERISUSINGHWND ((HRESULT)0x88760237)
#define DDERR_NOCLIPPERATTACHED ((HRESULT)0x88760238)
#define DDERR_NOHWND ((HRESULT)0x88760239)
#define DDERR_HWNDSUBCLASSED ((HRESULT)0x8876023A)
#define DDERR_HWNDALREADYSET ((HRESULT)0x8876023B)
#define DDERR_NOPALETTEATTACHED ((HRESULT)0x8876023C)
#define DDERR_NOPALETTEHW ((HRESULT)0x8876023D)
#define DDERR_BLTFASTCANTCLIP ((HRESULT)0x8876023E)
#define DDERR_NOBLTHW ((HRESULT)0x8876023F)
#define DDERR_NODDROPSHW ((HRESULT)0x88760240)
#define DDERR_OVERLAYNOTVISIBLE ((HRESULT)0x88760241)
#define DDERR_NOOVERLAYDEST ((HRESULT)0x88760242)
#define DDERR_INVALIDPOSITION ((HRESULT)0x88760243)
#define DDERR_NOTAOVERLAYSURFACE ((HRESULT)0x88760244)
#define DDERR_EXCLUSIVEMODEALREADYSET ((HRESULT)0x88760245)
#define DDERR_NOTFLIPPABLE ((HRESULT)0x88760246)
#define DDERR_CANTDUPLICATE ((HRESULT)0x88760247)
#define DDERR_NOTLOCKED ((HRESULT)0x88760248)
#define DDERR_CANTCREATEDC ((HRESULT)0x88760249)
#define DDERR_NODC ((HRESULT)0x8876024A)
#define DDERR_WRONGMODE ((HRESULT)0x8876024B)
#define DDERR_IMPLICITLYCREATED ((HRESULT)0x8876024C)
#define DDERR_NOTPALETTIZED ((HRESULT)0x8876024D)
#define DDERR_UNSUPPORTEDMODE ((HRESULT)0x8876024E)

// ---- Flags ----
#define DDSCL_FULLSCREEN 0x00000001
// Each DDSCL flag is one bit, and clients combine them with |. 0x00000020 is left out of the
// sequence, so the values cannot be worked out from their position in the list.
#define DDSCL_ALLOWREBOOT 0x00000002
#define DDSCL_NOWINDOWCHANGES 0x00000004
#define DDSCL_NORMAL 0x00000008
#define DDSCL_EXCLUSIVE 0x00000010
#define DDSCL_ALLOWMODEX 0x00000040

#define DDSD_LPSURFACE 0x00000800
#define DDSD_REFRESHRATE 0x00040000
// Not a plain run of ones: bits 0, 4, 9 and 10 are clear. Masking a description's flags with this
// value therefore drops those bits, while the two flags above, 0x800 and 0x40000, are both kept.
#define DDSD_ALL 0x000FF9EE

// Zero, so it names the default and cannot be tested with &: flags & DDLOCK_SURFACEMEMORYPTR is 0
// for every value of flags.
#define DDLOCK_SURFACEMEMORYPTR 0x00000000
#define DDLOCK_EVENT 0x00000002
#define DDLOCK_WRITEONLY 0x00000020

// ---- Interfaces ----
typedef struct IDirectDraw IDirectDraw, *LPDIRECTDRAW;
// The interface names are declared ahead of their bodies because the two depend on each other: a
// method table takes pointers to the interfaces, and an interface holds a pointer to its table.
typedef struct IDirectDraw2 IDirectDraw2, *LPDIRECTDRAW2;
typedef struct IDirectDrawSurface IDirectDrawSurface, *LPDIRECTDRAWSURFACE;
typedef struct IDirectDrawClipper IDirectDrawClipper, *LPDIRECTDRAWCLIPPER;
typedef DDSURFACEDESC *LPDDSURFACEDESC;
typedef DDSCAPS *LPDDSCAPS;
typedef DDPIXELFORMAT *LPDDPIXELFORMAT;
typedef DDCOLORKEY *LPDDCOLORKEY;
typedef void *LPUNKNOWN;        // aggregation is not offered: always null
typedef void *LPDDCAPS;         // DDCAPS is not offered
// These stand for arguments whose types are not declared here. As pointers they keep each method's
// argument list at its published size; as void * they take any object pointer, so the compiler
// will not catch a wrong one.
typedef void *LPDIRECTDRAWPALETTE;
typedef void *LPDDBLTFX;
typedef void *LPDDBLTBATCH;
typedef void *LPDDOVERLAYFX;
typedef void *LPPALETTEENTRY;
typedef void *LPENUMCALLBACK;   // the enumeration callbacks, never called

// Declares one slot of a method table as a function pointer. On 32-bit x86 WINAPI means that the
// called method removes its arguments from the stack, so the list must have the right size even
// for a method that only reports an error: a wrong one leaves the caller's stack pointer off.
#define DD_METHOD(name, ...) HRESULT(WINAPI *name)(__VA_ARGS__)
// AddRef and Release return the count itself, so they have no way to report an HRESULT. The
// clipper's versions answer 0 when they refuse the object.
#define DD_REFCOUNT(name, This) ULONG(WINAPI *name)(This)

// The methods IDirectDraw and IDirectDraw2 share, in order, up to WaitForVerticalBlank.
#define DD_DIRECTDRAW_METHODS(This, SetDisplayModeArgs)                                                         \
  DD_METHOD(QueryInterface, This, REFIID, void **);                                                           \
  DD_REFCOUNT(AddRef, This);                                                                                  \
  DD_REFCOUNT(Release, This);                                                                                 \
  DD_METHOD(Compact, This);                                                                                   \
  DD_METHOD(CreateClipper, This, DWORD, LPDIRECTDRAWCLIPPER *, LPUNKNOWN);                                    \
  DD_METHOD(CreatePalette, This, DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE *, LPUNKNOWN);                    \
  DD_METHOD(CreateSurface, This, LPDDSURFACEDESC, LPDIRECTDRAWSURFACE *, LPUNKNOWN);                          \
  DD_METHOD(DuplicateSurface, This, LPDIRECTDRAWSURFACE, LPDIRECTDRAWSURFACE *);                              \
  DD_METHOD(EnumDisplayModes, This, DWORD, LPDDSURFACEDESC, LPVOID, LPENUMCALLBACK);                          \
  DD_METHOD(EnumSurfaces, This, DWORD, LPDDSURFACEDESC, LPVOID, LPENUMCALLBACK);                              \
  DD_METHOD(FlipToGDISurface, This);                                                                          \
  DD_METHOD(GetCaps, This, LPDDCAPS, LPDDCAPS);                                                               \
  DD_METHOD(GetDisplayMode, This, LPDDSURFACEDESC);                                                           \
  DD_METHOD(GetFourCCCodes, This, LPDWORD, LPDWORD);                                                          \
  DD_METHOD(GetGDISurface, This, LPDIRECTDRAWSURFACE *);                                                      \
  DD_METHOD(GetMonitorFrequency, This, LPDWORD);                                                              \
  DD_METHOD(GetScanLine, This, LPDWORD);                                                                      \
  DD_METHOD(GetVerticalBlankStatus, This, BOOL *);                                                            \
  DD_METHOD(Initialize, This, GUID *);                                                                        \
  DD_METHOD(RestoreDisplayMode, This);                                                                        \
  DD_METHOD(SetCooperativeLevel, This, HWND, DWORD);                                                          \
  DD_METHOD(SetDisplayMode, This, SetDisplayModeArgs);                                                        \
  DD_METHOD(WaitForVerticalBlank, This, DWORD, HANDLE)

// The commas are hidden in a macro so that the whole list passes as the single argument
// SetDisplayModeArgs. It is split into separate types only when DD_METHOD, which takes any number
// of arguments, is expanded.
#define DD_ARGS3 DWORD, DWORD, DWORD
// The two additional DWORDs make SetDisplayMode take 20 bytes after This on 32-bit x86 instead of
// 12. The slot's position is the same in both tables, but one function cannot serve both.
#define DD_ARGS5 DWORD, DWORD, DWORD, DWORD, DWORD

// Clients call by slot position, not by name, so the order is the binary contract: a method
// inserted or moved redirects the calls of existing programs to the wrong procedure.
typedef struct IDirectDrawVtbl {
  DD_DIRECTDRAW_METHODS(IDirectDraw *, DD_ARGS3);
} IDirectDrawVtbl;

// Matches IDirectDrawVtbl slot for slot up to WaitForVerticalBlank, though SetDisplayMode differs
// in its arguments. A client must therefore get this interface through QueryInterface and not by
// casting an IDirectDraw pointer.
typedef struct IDirectDraw2Vtbl {
  DD_DIRECTDRAW_METHODS(IDirectDraw2 *, DD_ARGS5);
  // Added after the 23 shared slots, so it has index 23, which is byte offset 92 with 4-byte
  // pointers. Placed any earlier it would shift the shared methods.
  DD_METHOD(GetAvailableVidMem, IDirectDraw2 *, LPDDSCAPS, LPDWORD, LPDWORD);
} IDirectDraw2Vtbl;

// One slot for each of the 36 surface methods, including those the system does not offer: leaving
// one out would move the ones behind it.
typedef struct IDirectDrawSurfaceVtbl {
  // The first three slots are IUnknown's, in its order, in this table as in the others. That lets
  // a client treat any of these interfaces as an IUnknown and still reach QueryInterface, AddRef
  // and Release.
  DD_METHOD(QueryInterface, IDirectDrawSurface *, REFIID, void **);
  DD_REFCOUNT(AddRef, IDirectDrawSurface *);
  DD_REFCOUNT(Release, IDirectDrawSurface *);
  DD_METHOD(AddAttachedSurface, IDirectDrawSurface *, LPDIRECTDRAWSURFACE);
  DD_METHOD(AddOverlayDirtyRect, IDirectDrawSurface *, LPRECT);
  DD_METHOD(Blt, IDirectDrawSurface *, LPRECT, LPDIRECTDRAWSURFACE, LPRECT, DWORD, LPDDBLTFX);
  DD_METHOD(BltBatch, IDirectDrawSurface *, LPDDBLTBATCH, DWORD, DWORD);
  DD_METHOD(BltFast, IDirectDrawSurface *, DWORD, DWORD, LPDIRECTDRAWSURFACE, LPRECT, DWORD);
  DD_METHOD(DeleteAttachedSurface, IDirectDrawSurface *, DWORD, LPDIRECTDRAWSURFACE);
  DD_METHOD(EnumAttachedSurfaces, IDirectDrawSurface *, LPVOID, LPENUMCALLBACK);
  DD_METHOD(EnumOverlayZOrders, IDirectDrawSurface *, DWORD, LPVOID, LPENUMCALLBACK);
  DD_METHOD(Flip, IDirectDrawSurface *, LPDIRECTDRAWSURFACE, DWORD);
  DD_METHOD(GetAttachedSurface, IDirectDrawSurface *, LPDDSCAPS, LPDIRECTDRAWSURFACE *);
  DD_METHOD(GetBltStatus, IDirectDrawSurface *, DWORD);
  DD_METHOD(GetCaps, IDirectDrawSurface *, LPDDSCAPS);
  DD_METHOD(GetClipper, IDirectDrawSurface *, LPDIRECTDRAWCLIPPER *);
  DD_METHOD(GetColorKey, IDirectDrawSurface *, DWORD, LPDDCOLORKEY);
  DD_METHOD(GetDC, IDirectDrawSurface *, HDC *);
  DD_METHOD(GetFlipStatus, IDirectDrawSurface *, DWORD);
  DD_METHOD(GetOverlayPosition, IDirectDrawSurface *, LONG *, LONG *);
  DD_METHOD(GetPalette, IDirectDrawSurface *, LPDIRECTDRAWPALETTE *);
  DD_METHOD(GetPixelFormat, IDirectDrawSurface *, LPDDPIXELFORMAT);
  DD_METHOD(GetSurfaceDesc, IDirectDrawSurface *, LPDDSURFACEDESC);
  DD_METHOD(Initialize, IDirectDrawSurface *, LPDIRECTDRAW, LPDDSURFACEDESC);
  DD_METHOD(IsLost, IDirectDrawSurface *);
  // Slot 25, at byte offset 100 with 4-byte pointers. The address of the locked memory comes back
  // in the surface description, so that argument is output as well as input.
  DD_METHOD(Lock, IDirectDrawSurface *, LPRECT, LPDDSURFACEDESC, DWORD, HANDLE);
  DD_METHOD(ReleaseDC, IDirectDrawSurface *, HDC);
  DD_METHOD(Restore, IDirectDrawSurface *);
  DD_METHOD(SetClipper, IDirectDrawSurface *, LPDIRECTDRAWCLIPPER);
  DD_METHOD(SetColorKey, IDirectDrawSurface *, DWORD, LPDDCOLORKEY);
  DD_METHOD(SetOverlayPosition, IDirectDrawSurface *, LONG, LONG);
  DD_METHOD(SetPalette, IDirectDrawSurface *, LPDIRECTDRAWPALETTE);
  // Slot 32, at byte offset 128 with 4-byte pointers; compiled clients reach it by that offset.
  DD_METHOD(Unlock, IDirectDrawSurface *, LPVOID);
  DD_METHOD(UpdateOverlay, IDirectDrawSurface *, LPRECT, LPDIRECTDRAWSURFACE, LPRECT, DWORD, LPDDOVERLAYFX);
  DD_METHOD(UpdateOverlayDisplay, IDirectDrawSurface *, DWORD);
  DD_METHOD(UpdateOverlayZOrder, IDirectDrawSurface *, DWORD, LPDIRECTDRAWSURFACE);
} IDirectDrawSurfaceVtbl;

// The clipper's table is filled with designated initialisers, which C++ requires in declaration
// order. Reordering the members here means reordering them there too.
typedef struct IDirectDrawClipperVtbl {
  DD_METHOD(QueryInterface, IDirectDrawClipper *, REFIID, void **);
  DD_REFCOUNT(AddRef, IDirectDrawClipper *);
  DD_REFCOUNT(Release, IDirectDrawClipper *);
  DD_METHOD(GetClipList, IDirectDrawClipper *, LPRECT, LPRGNDATA, LPDWORD);
  DD_METHOD(GetHWnd, IDirectDrawClipper *, HWND *);
  DD_METHOD(Initialize, IDirectDrawClipper *, LPDIRECTDRAW, DWORD);
  DD_METHOD(IsClipListChanged, IDirectDrawClipper *, BOOL *);
  DD_METHOD(SetClipList, IDirectDrawClipper *, LPRGNDATA, DWORD);
  DD_METHOD(SetHWnd, IDirectDrawClipper *, DWORD, HWND);
} IDirectDrawClipperVtbl;

// An interface pointer is the address of a word that holds the table's address. The table is const
// and can be shared by all objects of a kind; what differs between objects lies outside this
// struct.
struct IDirectDraw {
  const IDirectDrawVtbl *lpVtbl;
};
// A separate struct, because one lpVtbl can name only one table. An object that offers both
// DirectDraw interfaces needs a face for each, and a method must get from its own face back to the
// object.
struct IDirectDraw2 {
  const IDirectDraw2Vtbl *lpVtbl;
};
struct IDirectDrawSurface {
  const IDirectDrawSurfaceVtbl *lpVtbl;
};
// The clipper's methods cast this pointer straight to the record that contains it, so the face
// must remain at the record's very start.
struct IDirectDrawClipper {
  const IDirectDrawClipperVtbl *lpVtbl;
};

// The default display device when guid is null (the only one offered); outer must be null.
WIN32_EXPORT HRESULT WINAPI DirectDrawCreate(GUID *guid, LPDIRECTDRAW *out, LPUNKNOWN outer);

#if defined(KORA_I386)
// Checked only where pointers have 4 bytes: 23 slots make 92 bytes and 24 make 96. A lost or added
// method stops the build, but two swapped methods keep the size and go unnoticed.
static_assert(sizeof(IDirectDrawVtbl) == 23 * 4 && sizeof(IDirectDraw2Vtbl) == 24 * 4, "IDirectDraw method tables");
// 36 slots make 144 bytes and 9 make 36.
static_assert(sizeof(IDirectDrawSurfaceVtbl) == 36 * 4 && sizeof(IDirectDrawClipperVtbl) == 9 * 4,
              "surface and clipper method tables");
#endif
