// The font storage's source, for tests only: the show never includes this
// header.
#pragma once

#include <cstddef>

// Where font storage comes from, for a test that makes it fail; it is
// released with std::free. A null allocator restores std::malloc.
using FontAllocator = void* (*)(std::size_t bytes);
void set_font_allocator(FontAllocator allocator);
