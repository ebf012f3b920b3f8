// Whole-file reads for shader sources, includes and images, taking the
// platform's '\' paths.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velpin::d3dx9 {

// The host's spelling of a platform path: '\' becomes '/'.
std::string host_path(std::string_view path);
// The folder part of a path including its last separator, or "" when none.
std::string_view folder_of(std::string_view path);
bool is_absolute(std::string_view path);

// Reads a whole file of at most max_bytes. Missing file:
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (or PATH_NOT_FOUND when a folder
// is missing); a folder or an unreadable file: ERROR_ACCESS_DENIED; larger
// than max_bytes: D3DXERR_INVALIDDATA. On failure *host_error (when given)
// holds the host's reason (an errno value; EISDIR for a folder, EFBIG for a
// file that is too large, kNotRegularFile for a FIFO, device or socket, which
// is refused without being opened), for messages that name it.
inline constexpr int kNotRegularFile = -1;
HRESULT read_file(std::string_view path, size_t max_bytes, std::vector<uint8_t>& out, int* host_error = nullptr);

// The text after "cannot open: " for a reason read_file gave.
std::string read_failure_text(int host_error);

}  // namespace velpin::d3dx9
