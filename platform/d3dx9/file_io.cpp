#include "d3dx9/file_io.h"

#include "d3dx9/codes.h"

#include "win32/kernel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velpin::d3dx9 {

std::string host_path(std::string_view path) {
  // The layer's one mapping: drive letters, '\' and names that differ only in case.
  return velpin::win32::HostPath(path);
}

// The result is a view into path and must not outlive it; "fx\a.vsh" gives "fx\".
std::string_view folder_of(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

bool is_absolute(std::string_view path) {
  return !path.empty() && (path[0] == '\\' || path[0] == '/');
}

HRESULT read_file(std::string_view path, size_t max_bytes, std::vector<uint8_t>& out, int* host_error) {
  out.clear();
  int ignored = 0;
  int& reason = host_error != nullptr ? *host_error : ignored;
  reason = 0;
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    reason = ENOENT;
    return kFileNotFound;
  }
  const std::string host = host_path(path);
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0) {
    reason = errno;
    return reason == ENOTDIR || (reason == ENOENT && folder_of(host).size() > 0 &&
                                 ::stat(std::string(folder_of(host)).c_str(), &info) != 0)
               ? kPathNotFound
               : (reason == EACCES ? kAccessDenied : kFileNotFound);
  }
  if (!S_ISREG(info.st_mode)) {
    reason = S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFile;
    return kAccessDenied;
  }
  // Opened without blocking and checked again on what was opened: a FIFO
  // put in the file's place after the check above must not hold the read.
  const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = errno;
    return reason == ENOENT ? kFileNotFound : kAccessDenied;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    reason = S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFile;
    ::close(fd);
    return kAccessDenied;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
  if (!file) {
    reason = errno;
    ::close(fd);
    return kAccessDenied;
  }
  if (static_cast<uint64_t>(info.st_size) > max_bytes) {
    reason = EFBIG;
    return kInvalidData;
  }
  out.resize(static_cast<size_t>(info.st_size));
  size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), file.get());
  if (got != out.size() || std::ferror(file.get())) {
    reason = EIO;
    out.clear();
    return kAccessDenied;
  }
  return S_OK;
}

std::string read_failure_text(int host_error) {
  // strerror would call a FIFO "Permission denied", which sends a learner
  // looking at the file's mode.
  if (host_error == kNotRegularFile) return "not a regular file (a FIFO, a device or a socket)";
  return std::strerror(host_error);
}

}  // namespace velpin::d3dx9
