#pragma once
// How the windows' layouts, made in pixels at 96 per inch, are put on this
// screen: scaled to its pixels, and centred on it as the message dialog is.

// First: it sets how windows.h is read.
#include "platform/win32/winapi.h"

#include "MessDlgs/Layout.h"
#include "platform/win32/handles.h"

namespace pagimor::win32 {

// Pixels as laid out at 96 per inch, on this screen: the same at 96 pixels
// per inch, larger where the system's type is larger.
class DpiScale {
 public:
  DpiScale() {
    const WindowDC screen(nullptr);
    if (screen.get() != nullptr) dpi_ = ::GetDeviceCaps(screen.get(), LOGPIXELSY);
    if (dpi_ <= 0) dpi_ = kLayoutDpi;
  }
  explicit DpiScale(int dpi) : dpi_(dpi) {}
  [[nodiscard]] int operator()(int pixels) const { return ::MulDiv(pixels, dpi_, kLayoutDpi); }
  // This screen's pixels back in the layout's, to the nearest.
  [[nodiscard]] int ToLayout(int pixels) const { return ::MulDiv(pixels, kLayoutDpi, dpi_); }
  [[nodiscard]] int dpi() const { return dpi_; }

 private:
  static constexpr int kLayoutDpi = 96;
  int dpi_ = kLayoutDpi;
};

// Sizes window so that its frame holds a client area of client (in this
// screen's pixels), and centres it on the primary screen.
inline void CentreWithClientSize(HWND window, SIZE client) {
  RECT outer{0, 0, client.cx, client.cy};
  ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
  const Size size{outer.right - outer.left, outer.bottom - outer.top};
  const Point at = CentreOnScreen({::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}, size);
  ::SetWindowPos(window, nullptr, at.x, at.y, size.width, size.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace pagimor::win32
