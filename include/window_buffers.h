// The window properties under which the client driver publishes a window's colour buffers (the
// HBITMAP of a DIB section) while it renders into memory, so that tools on the emulated system can
// read the pixels back.
#pragma once

#define KVGL_FRONT_BITMAP_PROP "KvglFrontBitmap"
#define KVGL_BACK_BITMAP_PROP "KvglBackBitmap"
