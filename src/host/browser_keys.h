// The page's keys as the machine's keyboard sees them.
#pragma once

#include <cstdint>

// The set-1 scan code of a key named as the page names it (the `code` of a
// keyboard event: "KeyA", "Digit1", "Escape", "ArrowUp", ...); 0x100 marks the
// codes sent after E0h; 0 for a key the machine's keyboard does not have.
uint16_t browser_scan_code(const char* dom_code);
// Hands the make (or break) code of that key to the machine.
void browser_send_key(const char* dom_code, bool released);

// The viewer's keys, as in the window: Space pauses, Page Down, Page Up and
// Home jump. Whether the key named is one of them, and which (ViewerKey of
// front_end.h, as an int so that this header needs nothing else).
bool browser_viewer_key(const char* dom_code, int* key);
