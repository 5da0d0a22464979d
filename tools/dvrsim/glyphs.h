#pragma once
// The simulator's small pixel font, also burned into the bench's clock recordings.
#include <cstdint>
#include <vector>

namespace strandel::sim {

// Draws text in white 3 x 5 glyphs (digits, ':', '.', 'C', 'H'; any other character leaves a
// gap) into width x height 0xAARRGGBB pixels: each glyph cell is scale x scale pixels and a
// character takes four cells across. What falls outside the picture is left out.
void DrawGlyphText(std::vector<uint32_t> &px, int width, int height, const char *text, int x0, int y0, int scale);

} // namespace strandel::sim
