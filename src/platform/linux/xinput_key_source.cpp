/*
 * Opens its own X connection, asks the server for raw key presses and releases, and passes each
 * one to the handler as a key class with a pressed flag. start() sets this up on the calling
 * thread, then hands the connection to a listener thread, on which the handler runs. That thread
 * sleeps in poll() on the X socket and a pipe; stop() writes to the pipe and joins.
 */
#include "platform/linux/xinput_key_source.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "base/owned.hpp"

namespace nv::platform::linux_impl {

namespace {

using DisplayRef = Owned<Display, XCloseDisplay>;

// Reads group 0, level 0 whatever layout or Shift state is active, so a key keeps its class while
// others are held.
KeyClass classify(Display* dpy, int keycode) {
  KeySym sym = XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(keycode), 0, 0);
  switch (sym) {
    case XK_Control_L: return KeyClass::ControlLeft;
    case XK_Control_R: return KeyClass::ControlRight;
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
    case XK_ISO_Level3_Shift:
    case XK_ISO_Level5_Shift:
    case XK_Mode_switch:
    case XK_Caps_Lock:
    case XK_Num_Lock:
    case XK_Shift_Lock: return KeyClass::Modifier;
    default: return KeyClass::Other;
  }
}

}  // namespace

Result<void> XInputKeySource::start(Handler on_key) {
  // A listener that ended because the display went away is still joinable, so stop() must come
  // before another start().
  if (thread_.joinable()) return Err("already listening");
  if (display_name_.empty()) return Err("no X11 display (a Wayland session without X, or no display)");
  DisplayRef display(XOpenDisplay(display_name_.c_str()));
  Display* dpy = display.get();
  if (!dpy) return Err("cannot open the X11 display " + display_name_);
  int event = 0, error = 0;
  if (!XQueryExtension(dpy, "XInputExtension", &xi_opcode_, &event, &error))
    return Err("the X server has no XInput extension");
  int major = 2, minor = 0;
  if (XIQueryVersion(dpy, &major, &minor) != Success) return Err("the X server has no XInput2");
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
  XSync(dpy, False);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) return Err("cannot create the listener's wake-up pipe");
  wake_read_.reset(wake[0]);
  wake_write_.reset(wake[1]);
  // The listener owns the display from here: it is closed as the thread ends, before stop()'s join
  // returns.
  thread_ = std::thread([this, display = std::move(display), on_key = std::move(on_key)] {
    Display* dpy = display.get();
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    for (;;) {
      // Xlib may already hold events read from the socket, which poll() would not report, so its
      // queue is emptied before sleeping.
      while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        XGenericEventCookie* cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xi_opcode_ || !XGetEventData(dpy, cookie)) continue;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
          auto* raw = static_cast<XIRawEvent*>(cookie->data);
          on_key(classify(dpy, raw->detail), cookie->evtype == XI_RawKeyPress);
        }
        XFreeEventData(dpy, cookie);
      }
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) break;
      if (fds[0].revents & (POLLERR | POLLHUP)) break;  // the display went away
    }
  });
  return {};
}

// Must not run on the listener thread, for instance from the handler, as the thread would join
// itself.
void XInputKeySource::stop() {
  if (!thread_.joinable()) return;
  char b = 1;
  if (write(wake_write_.get(), &b, 1) < 0) {
  }
  thread_.join();
  // The pipe is closed only after the join, because the listener polls its read end until it
  // exits.
  wake_read_.reset();
  wake_write_.reset();
}

}  // namespace nv::platform::linux_impl
