// PNG files (the harness's captured frames) read for the tests, with
// stb_image compiled once and kept private to this library: the platform's
// image decoder carries its own copy.
#pragma once

namespace velpin::test {

// Pixels of the file with `channels` (3: RGB, 4: RGBA) bytes each, rows
// top-down; null when the file cannot be read. Free with FreePngPixels.
unsigned char* LoadPngPixels(const char* path, int* width, int* height, int channels);
void FreePngPixels(unsigned char* pixels);

}  // namespace velpin::test
