// tunelift-first-window: how long a program takes to put its first window on the screen.
//
//   tunelift-first-window PROGRAM [ARGUMENTS...]
//
// Runs on an X display without a window manager (Xvfb). It watches the creation of top-level
// windows on the display, starts PROGRAM, and waits until something is drawn into one of
// PROGRAM's windows (an X DAMAGE report): the window is then mapped and its first picture is on
// the screen. It prints "first-window-seconds 0.123456" (from just before the program is started
// to that moment), stops the program and exits 0; 1 when no window was drawn within 30 seconds
// or the program ended first; 2 on a usage or display error. The program is not changed or told
// anything: the same measurement serves the window program and a minimal Qt program.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern char** environ;

namespace {

constexpr int kGiveUpSeconds = 30;

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Freer {
  void operator()(void* pointer) const { std::free(pointer); }
};

template <typename T>
using Reply = std::unique_ptr<T, Freer>;

void Stop(pid_t child) {
  kill(child, SIGTERM);
  int status = 0;
  for (int tries = 0; tries < 200; ++tries) {
    if (waitpid(child, &status, WNOHANG) == child) {
      return;
    }
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: tunelift-first-window PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection) != 0) {
    std::fputs("tunelift-first-window: cannot open the X display\n", stderr);
    return 2;
  }
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
  if (damage == nullptr || damage->present == 0) {
    std::fputs("tunelift-first-window: the display has no DAMAGE extension\n", stderr);
    return 2;
  }
  Reply<xcb_damage_query_version_reply_t>(xcb_damage_query_version_reply(
      connection, xcb_damage_query_version(connection, 1, 1), nullptr));
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number; ++i) {
    xcb_screen_next(&screens);
  }
  const xcb_window_t root = screens.data->root;
  // Every top-level window created from now on is reported, before it can be drawn into.
  const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &events);
  xcb_flush(connection);

  const double start = Now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    std::fprintf(stderr, "tunelift-first-window: cannot start %s\n", argv[1]);
    return 2;
  }

  const uint8_t damage_notify = damage->first_event + XCB_DAMAGE_NOTIFY;
  std::vector<xcb_damage_damage_t> watched;
  double drawn = 0;
  const int fd = xcb_get_file_descriptor(connection);
  while (drawn == 0 && Now() - start < kGiveUpSeconds) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      std::fputs("tunelift-first-window: the program ended before drawing a window\n", stderr);
      return 1;
    }
    pollfd ready{fd, POLLIN, 0};
    poll(&ready, 1, 50);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      const uint8_t type = event->response_type & 0x7F;
      if (type == XCB_CREATE_NOTIFY) {
        const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
        const xcb_damage_damage_t id = xcb_generate_id(connection);
        xcb_damage_create(connection, id, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        watched.push_back(id);
        xcb_flush(connection);
      } else if (type == damage_notify && drawn == 0) {
        drawn = Now();
      }
      std::free(event);
    }
    if (xcb_connection_has_error(connection) != 0) {
      break;
    }
  }
  Stop(child);
  if (drawn == 0) {
    std::fputs("tunelift-first-window: no window was drawn\n", stderr);
    return 1;
  }
  std::printf("first-window-seconds %.6f\n", drawn - start);
  for (const xcb_damage_damage_t id : watched) {
    xcb_damage_destroy(connection, id);
  }
  xcb_disconnect(connection);
  return 0;
}
