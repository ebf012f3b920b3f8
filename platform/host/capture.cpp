/*
 * Turns frames in memory into PNG files inside a capture folder. CaptureFrameIfWanted is the
 * per-frame entry: it asks the settings whether this frame is wanted, makes the folder once, names
 * the file after the frame and hands the pixels to WritePng. PrepareCaptureFolder checks
 * separately that a folder exists or can be made and that files can be created in it. The two
 * helpers report failure through *error, which must not be null, while the per-frame entry passes
 * failures to FatalSetting.
 */
#include "host/capture.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/settings.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_FOPEN_WARNING
#include <stb_image_write.h>

namespace velpin::host {

bool WritePng(const std::string& path, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
              std::size_t pitchBytes, std::string* error) {
  if (pixels == nullptr || width == 0 || height == 0 || pitchBytes < width * 4u) {
    *error = "empty image";
    return false;
  }
  // PNG rows are packed at three bytes a pixel, so the source's row padding and top byte are
  // dropped: 0x00112233 becomes the bytes 11 22 33.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const unsigned char*>(pixels) +
                                                             y * pitchBytes);
    unsigned char* out = rgb.data() + static_cast<std::size_t>(y) * width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      out[3 * x + 0] = static_cast<unsigned char>(row[x] >> 16);
      out[3 * x + 1] = static_cast<unsigned char>(row[x] >> 8);
      out[3 * x + 2] = static_cast<unsigned char>(row[x]);
    }
  }
  // Written beside the target and renamed, so a reader never sees half a file.
  const std::string temporary = path + ".part";
  if (stbi_write_png(temporary.c_str(), static_cast<int>(width), static_cast<int>(height), 3, rgb.data(),
                     static_cast<int>(width * 3)) == 0) {
    std::remove(temporary.c_str());
    *error = "cannot write " + path;
    return false;
  }
  // On failure errno is turned into text before the temporary file is removed, because the removal
  // may change it.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool PrepareCaptureFolder(const std::string& folder, std::string* error) {
  std::error_code ec;
  // The error_code overload reports problems without throwing; a path that does not exist yet is
  // no error here and is created below.
  const auto status = std::filesystem::status(folder, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
    *error = "'" + folder + "' is not a folder";
    return false;
  }
  if (!std::filesystem::exists(status)) {
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
      *error = "cannot create the folder '" + folder + "'" + (ec ? ": " + ec.message() : std::string());
      return false;
    }
  }
  // A file made and removed at once: the frames' own names are not touched.
  std::string probe = folder + "/.velpin-capture-XXXXXX";
  // mkstemp replaces the X's in place, so probe then holds the real name that unlink needs.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    *error = "cannot write into the folder '" + folder + "': " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

void CaptureFrameIfWanted(std::uint64_t frame, const std::uint32_t* pixels, std::uint32_t width,
                          std::uint32_t height, std::size_t pitchBytes) {
  const Settings& s = GetSettings();
  if (s.captureDir.empty()) return;
  // The binary search relies on captureFrames being in ascending order.
  if (!s.captureAll && !std::binary_search(s.captureFrames.begin(), s.captureFrames.end(), frame)) return;
  // Set only after success, so the folder is made at the first wanted frame and not checked again.
  static bool folderReady = false;
  if (!folderReady) {
    std::error_code ec;
    std::filesystem::create_directories(s.captureDir, ec);
    if (ec || !std::filesystem::is_directory(s.captureDir))
      FatalSetting("VELPIN_CAPTURE: cannot create the folder '" + s.captureDir + "'");
    folderReady = true;
  }
  // Six digits are a minimum: frame 7 gives frame-000007.png. Even a 20-digit number needs just 31
  // bytes with its terminator.
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(frame));
  std::string error;
  if (!WritePng(s.captureDir + "/" + name, pixels, width, height, pitchBytes, &error))
    FatalSetting("VELPIN_CAPTURE: " + error);
}

}  // namespace velpin::host
