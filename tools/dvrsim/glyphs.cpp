/*
 * Draws text in a tiny 3x5 bitmap font into a packed 32-bit pixel buffer, scaling each font cell
 * to a square of scale pixels. Characters without a glyph draw nothing but still take up their
 * slot, and pixels outside the buffer are skipped.
 */
#include "glyphs.h"

#include <cstddef>

namespace strandel::sim {

namespace {

// One row of three bits a byte, top row first.
struct Glyph {
    char c;
    uint8_t rows[5];
};
// Only digits, colon, period, C and H have glyphs.
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}, {'.', {0, 0, 0, 0, 2}},
    {'C', {7, 4, 4, 4, 7}}, {'H', {5, 5, 7, 5, 5}},
};

const Glyph *Find(char c)
{
    for (const Glyph &g : kGlyphs)
        if (g.c == c)
            return &g;
    return nullptr;
}

} // namespace

void DrawGlyphText(std::vector<uint32_t> &px, int width, int height, const char *text, int x0, int y0, int scale)
{
    for (int i = 0; text[i]; ++i) {
        const Glyph *g = Find(text[i]);
        if (!g)
            continue;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c) {
                // The mask 4>>c tests bit 2 for the leftmost column; for example, the row value 5
                // (binary 101) lights columns 0 and 2.
                if (!(g->rows[r] & (4 >> c)))
                    continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        // Each character advances 4 cells, which leaves one blank column between
                        // glyphs; for example, with scale 2, character 1 starts at x0+8.
                        const int x = x0 + (i * 4 + c) * scale + dx, y = y0 + r * scale + dy;
                        // Clipping here lets text start or run outside the buffer without writing
                        // out of range.
                        if (x >= 0 && x < width && y >= 0 && y < height)
                            px[size_t(y) * size_t(width) + size_t(x)] = 0xFFFFFFFFu;
                    }
            }
    }
}

} // namespace strandel::sim
