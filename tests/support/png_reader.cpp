/*
 * Decodes a PNG into memory through stb_image, compiled here with static linkage, and frees the
 * pixels through that same copy.
 */
#include "png_reader.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace velpin::test {

unsigned char* LoadPngPixels(const char* path, int* width, int* height, int channels) {
  // Takes the file's own channel count, which the caller does not get.
  int inFile = 0;
  return stbi_load(path, width, height, &inFile, channels);
}

void FreePngPixels(unsigned char* pixels) { stbi_image_free(pixels); }

}  // namespace velpin::test
