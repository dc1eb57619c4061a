// pagimor-maker: the Book Maker's window, for authors who make books
// without a console. A folder given as the first argument (what a desktop
// passes when one is dropped on the program's icon) is opened at once.
#include <gtk/gtk.h>

#include "book_maker.h"
#include "window.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  g_set_application_name("Pagimor Book Maker");
  pagimor::maker::gtk::RegisterResources();
  using pagimor::pack::System;
  pagimor::maker::gtk::MakerWindow window(pagimor::pack::LookForViewer(System::Linux),
                                          pagimor::pack::LookForViewer(System::Windows), [] { gtk_main_quit(); });
  window.Show();
  if (argc > 1) window.OpenFolder(argv[1]);
  gtk_main();
  return 0;
}
