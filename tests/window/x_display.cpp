/*
 * Works on another program's window from outside, over an X connection of its own: finds it by
 * title, asks it to close and reads its pixels. The constructor opens the connection that every
 * later call uses, so is_open must hold first. wait_for_window then polls the root window's
 * children and returns the id and size that the other calls take. That size is a snapshot from the
 * moment the window was found.
 */
#include "x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <thread>
#include <vector>

namespace kelvaro::test_support {
namespace {

std::string window_title(Display* display, Window window) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length counts 32-bit units, so up to 4096 bytes of title are read. A window without this
  // property, or with one of another type, yields an empty title.
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

std::optional<TopWindow> find_window(Display* display, const std::string& title) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return std::nullopt;
  std::optional<TopWindow> found;
  // Only direct children of the root are searched, so a window that a window manager has moved
  // into a frame of its own does not match. The loop ends on a match instead of returning, so that
  // the list is still freed below.
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable)
      continue;
    if (window_title(display, children[i]) == title)
      found = TopWindow{children[i], attributes.width, attributes.height};
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {}

XDisplay::~XDisplay() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::optional<TopWindow> XDisplay::wait_for_window(const std::string& title,
                                                   std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto window = find_window(display_, title)) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

void XDisplay::request_close(const TopWindow& window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window.id;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  // Format 32 tells Xlib to send the data as the long values filled in below.
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display_, window.id, False, NoEventMask, &event);
  // XSendEvent only queues the request; without the flush it could stay in the buffer while the
  // caller waits for the program to exit.
  XFlush(display_);
}

std::optional<unsigned> XDisplay::pixel(const TopWindow& window, int x, int y) {
  XImage* image = XGetImage(display_, window.id, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  const unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // Drops anything above the 24 colour bits, so 0xff171a21 becomes 0x171a21.
  return unsigned(value & 0xffffff);
}

bool XDisplay::save_screenshot(const TopWindow& window, const std::filesystem::path& file) {
  XImage* image = XGetImage(display_, window.id, 0, 0, unsigned(window.width),
                            unsigned(window.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  std::vector<guchar> pixels(std::size_t(window.width) * std::size_t(window.height) * 3);
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      guchar* out = &pixels[(std::size_t(y) * std::size_t(window.width) + std::size_t(x)) * 3];
      // The shifts fit masks of 0xff0000, 0xff00 and 0xff: pixel 0x171a21 gives the bytes 0x17,
      // 0x1a, 0x21.
      out[0] = guchar((pixel & image->red_mask) >> 16);
      out[1] = guchar((pixel & image->green_mask) >> 8);
      out[2] = guchar(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  // The pixbuf borrows the vector's memory and gets no function to free it, so pixels must outlive
  // it. Rows are packed without padding, hence the stride of three bytes per pixel.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, FALSE, 8, window.width,
                               window.height, window.width * 3, nullptr, nullptr);
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr) != FALSE;
  g_object_unref(pixbuf);
  return saved;
}

}  // namespace kelvaro::test_support
