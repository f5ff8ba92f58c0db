// The program's icon for its window, drawn at build time by tools/icon.
#pragma once

#include "host/front_end.h"

WindowIcon app_icon();
