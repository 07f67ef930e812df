/*
 * Raises a window, found by its exact title, on an X11 display. RaiseWindowToTopmost opens its own
 * display connection and walks the root's top-level children from the top of the stack down. For
 * each viewable child, HasTitledWindow searches a few levels below it, comparing titles read by
 * WindowTitle. The matching client window is asked to stay above through a window-manager message,
 * and its top-level ancestor is raised directly. X errors are silenced throughout, and the
 * previous handler is restored before the connection closes.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <string>

#include "setup/platform/process.h"

namespace zuv::platform {

namespace {

// Prefers the UTF-8 _NET_WM_NAME property, reading at most 1024 four-byte units. It falls back to
// the legacy name from XFetchName only when that property yields an empty title.
std::string WindowTitle(Display* display, Window window) {
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;  // NOLINT(google-runtime-int)
  unsigned long after = 0;  // NOLINT(google-runtime-int)
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && type == utf8) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  if (!title.empty()) return title;
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// Depth-first below one top-level window, since window managers wrap client
// windows in frames of their own.
bool HasTitledWindow(Display* display, Window window, const std::string& title, int depth,
                     Window* client) {
  if (WindowTitle(display, window) == title) {
    *client = window;
    return true;
  }
  // Depth counts from 0 at the top-level window, so titles are compared down to six levels. Depth
  // 5 is checked but not descended into.
  if (depth > 4) return false;
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root_return, &parent, &children, &count) == 0) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i) {
    found = HasTitledWindow(display, children[i], title, depth + 1, client);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Returning 0 lets Xlib carry on, so an error about a window destroyed mid-walk does not end the
// process.
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

bool RaiseWindowToTopmost(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // Windows may vanish while the tree is walked.
  XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
  Window root = DefaultRootWindow(display);
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window top = 0;
  Window client = 0;
  if (XQueryTree(display, root, &root_return, &parent, &children, &count) != 0) {
    // Children come bottom to top; the topmost match wins.
    for (unsigned int i = count; i > 0 && top == 0; --i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i - 1], &attributes) == 0 ||
          attributes.map_state != IsViewable) {
        continue;
      }
      if (HasTitledWindow(display, children[i - 1], title, 0, &client)) top = children[i - 1];
    }
    if (children != nullptr) XFree(children);
  }
  if (top != 0) {
    // Ask a window manager to keep it above, and raise it ourselves for
    // sessions without one.
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = client;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;                  // add
    event.xclient.data.l[1] = static_cast<long>(  // NOLINT(google-runtime-int)
        XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
    // The fourth field is the source indication of the _NET_WM_STATE message; 1 marks the request
    // as coming from an application.
    event.xclient.data.l[3] = 1;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(display, top);
    // XSync sends the queued requests and waits for them. This way they reach the server before
    // the error handler is restored and the display is closed.
    XSync(display, False);
  }
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return top != 0;
}

}  // namespace zuv::platform
