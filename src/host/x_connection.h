// A lost connection to the X server, or the window destroyed from outside,
// for the window.
#pragma once

// Installs the handlers that Xlib calls when the connection breaks and when
// a request fails. Call it once the window's display is open (SDL's X11
// driver).
void watch_x_connection();
// The window whose failed requests mean that it is gone (0: none).
void watch_x_window(unsigned long window);
// What the handlers run when the connection is lost or the watched window
// is gone: `lost` must not return, since Xlib ends the process when the
// handler does. With none set, the I/O handler says so and returns, and a
// failed request goes to the handler that was there before.
void on_x_connection_lost(void (*lost)());
