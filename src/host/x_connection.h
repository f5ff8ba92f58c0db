// A lost connection to the X server, for the window.
#pragma once

// Installs the handler that Xlib calls when the connection breaks. Call it
// once the window's display is open (SDL's X11 driver).
void watch_x_connection();
// What the handler runs: `lost` must not return, since Xlib ends the process
// when the handler does. With none set, the handler says so and returns.
void on_x_connection_lost(void (*lost)());
