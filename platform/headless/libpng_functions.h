#pragma once
// The functions of libpng that the screenshot calls, through the table of its module
// (platform/library_module.h). libpng, and zlib behind it, is loaded when the first screenshot
// is encoded, so that a run without one never maps it.

#include <png.h>

#include "platform/library_module.h"

// clang-format off
#define PELLAMORVINT_LIBPNG_FUNCTIONS(function) \
  function(png_create_write_struct)             \
  function(png_create_info_struct)              \
  function(png_destroy_write_struct)            \
  function(png_set_longjmp_fn)                  \
  function(png_longjmp)                         \
  function(png_set_write_fn)                    \
  function(png_get_io_ptr)                      \
  function(png_set_IHDR)                        \
  function(png_write_info)                      \
  function(png_write_row)                       \
  function(png_write_end)
// clang-format on

namespace pellamorvint {

PELLAMORVINT_LIBRARY_TABLE(Libpng, PELLAMORVINT_LIBPNG_FUNCTIONS);

}  // namespace pellamorvint
