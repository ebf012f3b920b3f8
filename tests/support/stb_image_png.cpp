// stb_image's PNG reader, for the tests that read captured frames
// (stbi_load, stbi_image_free from <stb_image.h>).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
