// The picture the window system shows for Tessalog3's window.
#pragma once

#include "quelt/ui/pixel_buffer.h"

namespace quelt::logger {

inline constexpr int kProgramIconSize = 32;

// A small trend graph: grey grid and two channel lines on black, as the main
// window's graph looks, drawn here so the program carries no image file.
ui::PixelBuffer programIcon();

}  // namespace quelt::logger
