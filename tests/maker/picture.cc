// Makes the picture of the Book Maker in docs/: the window opened on a
// folder, once its report is shown, cut from the screen with its frame.
// tests/maker/pictures.sh makes the sample folder and runs this on an X
// display with a window manager (without one the picture has no title bar).
// It sits beside the viewers, so that it finds them as pagimor-maker does.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>

#include "book_maker.h"
#include "gtk_pump.h"
#include "window.h"
// Last: X11's headers define Status, a name the Book Maker's use.
#include <gdk/gdkx.h>

namespace {

void PumpFor(gint64 microseconds) {
  const gint64 until = g_get_monotonic_time() + microseconds;
  pagimor::testing::PumpUntil([until] { return g_get_monotonic_time() >= until; });
}

bool HasWindowManager() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!GDK_IS_X11_SCREEN(screen)) return false;
  const char* name = gdk_x11_screen_get_window_manager_name(screen);
  return name != nullptr && std::string(name) != "unknown";
}

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER OUTPUT.png\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
    return 1;
  }
  g_set_application_name("Pagimor Book Maker");
  for (int i = 0; i < 100 && !HasWindowManager(); ++i) PumpFor(50000);
  if (!HasWindowManager()) std::fprintf(stderr, "%s: no window manager; no title bar\n", argv[0]);

  pagimor::maker::gtk::RegisterResources();
  using pagimor::pack::System;
  pagimor::maker::gtk::MakerWindow window(pagimor::pack::LookForViewer(System::Linux),
                                          pagimor::pack::LookForViewer(System::Windows));
  window.Show();
  window.OpenFolder(argv[1]);
  if (!pagimor::testing::PumpUntil([&window] { return window.state().hasReport() && !window.working(); })) {
    std::fprintf(stderr, "%s: no report for %s\n", argv[0], argv[1]);
    return 1;
  }
  std::printf("%s\n", window.state().Summary().c_str());
  gtk_window_present(window.window());
  PumpFor(800000);  // framed, placed by its frame, drawn with the report

  GdkRectangle frame{0, 0, 0, 0};
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window.window())), &frame);
  const std::unique_ptr<GdkPixbuf, Unref> shot(
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), frame.x, frame.y, frame.width, frame.height));
  GError* error = nullptr;
  const bool written = shot && gdk_pixbuf_save(shot.get(), argv[2], "png", &error, nullptr);
  if (!written) {
    std::fprintf(stderr, "%s: %s not written: %s\n", argv[0], argv[2],
                 error != nullptr ? error->message : "nothing on screen");
    g_clear_error(&error);
  } else {
    std::printf("%s %dx%d\n", argv[2], frame.width, frame.height);
  }
  return written ? 0 : 1;
}
