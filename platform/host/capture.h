// Writing presented frames as PNG files for the harness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velpin::host {

// Writes 0x00RRGGBB pixels as an RGB PNG; false with *error on failure.
bool WritePng(const std::string& path, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
              std::size_t pitchBytes, std::string* error);

// VELPIN_CAPTURE: writes frame number `frame` (1-based) when the settings ask
// for it. A failed write ends the program with one line.
void CaptureFrameIfWanted(std::uint64_t frame, const std::uint32_t* pixels, std::uint32_t width,
                          std::uint32_t height, std::size_t pitchBytes);

}  // namespace velpin::host
