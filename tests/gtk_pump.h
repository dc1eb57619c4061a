#pragma once
// Running the GTK main loop in an in-process test until something holds.

#include <gtk/gtk.h>

#include <functional>

namespace pagimor::testing {

// Processes events until the condition holds; false when it still does not
// after giveUpSeconds (a hang guard, not a time limit on the behaviour).
inline bool PumpUntil(const std::function<bool()>& done, int giveUpSeconds = 30) {
  const gint64 giveUp = g_get_monotonic_time() + giveUpSeconds * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > giveUp) return false;
    if (gtk_events_pending()) {
      gtk_main_iteration_do(FALSE);
    } else {
      g_usleep(1000);
    }
  }
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return true;
}

}  // namespace pagimor::testing
