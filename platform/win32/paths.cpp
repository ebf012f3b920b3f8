// Files and paths with the platform's semantics: '\' (and '/') separate,
// results use '\', host paths map to platform paths by their separators
// (the host root "/" is the platform root "\", a drive letter is ignored),
// and names that differ from the file system only in case are found.
// Also the executable module and the built-in modules.
#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "win32/handles.h"
#include "win32/immortal.h"
#include "win32/kernel.h"

// Host file names here, never platform paths.
#undef fopen

namespace velpin::win32 {
namespace {

// lstat rather than stat, so a symbolic link counts as existing even when the file it names is
// gone.
bool Exists(const std::string& hostPath) {
  struct stat st {};
  return ::lstat(hostPath.c_str(), &st) == 0;
}

// The entry of folder whose name equals name ignoring case, or "".
std::string FindNoCase(const std::string& folder, const std::string& name) {
  // An empty folder stands for the current one, since opendir("") fails.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* e = ::readdir(dir)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      // An exact match ends the search at once. When several entries differ from name in case
      // alone, the one read last wins, so the choice follows the directory's order.
      if (found == name) break;
    }
  }
  ::closedir(dir);
  return found;
}

// Through void(*)() so that the compiler accepts the change of signature.
template <typename F>
FARPROC AsProc(F f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

// name is spelled as ModuleKey spells its result, in lower case with the extension, because
// FindBuiltIn compares the two exactly.
struct Module {
  const char* name;
  std::vector<std::pair<const char*, FARPROC>> exports;
};

struct ModuleState {
  // Stands for the program itself. GetModuleHandleA creates it on first use and it is not entered
  // in handles, so BuiltInOf does not find it.
  HMODULE instance = nullptr;
  std::map<std::string, HMODULE> handles;  // lower-case name -> handle
  // Raised by LoadLibraryA and lowered by FreeLibrary. GetModuleHandleA hands out handles without
  // raising it.
  std::map<HMODULE, int> loadCounts;
};

// A function-local static is built on the first call, so the module functions also work when
// called while other globals are still being constructed.
ModuleState& Modules() {
  static Immortal<ModuleState> state;
  return *state;
}

// The whole export table that GetProcAddress searches. A function missing here cannot be looked up
// by name, and a module with an empty list, as gdi32.dll, can be loaded but yields no addresses.
const std::vector<Module>& BuiltInModules() {
  static const std::vector<Module> modules = {
      {"shell32.dll", {{"ShellExecuteA", AsProc(&ShellExecuteA)}}},
      {"kernel32.dll",
       {{"GetModuleHandleA", AsProc(&GetModuleHandleA)},
        {"GetProcAddress", AsProc(&GetProcAddress)},
        {"LoadLibraryA", AsProc(&LoadLibraryA)},
        {"FreeLibrary", AsProc(&FreeLibrary)},
        {"OutputDebugStringA", AsProc(&OutputDebugStringA)},
        {"QueryPerformanceCounter", AsProc(&QueryPerformanceCounter)},
        {"QueryPerformanceFrequency", AsProc(&QueryPerformanceFrequency)}}},
      {"user32.dll",
       {{"MessageBoxA", AsProc(&MessageBoxA)},
        {"GetForegroundWindow", AsProc(&GetForegroundWindow)}}},
      {"gdi32.dll", {}},
  };
  return modules;
}

// Reduces a module name to the form used as key in the tables: the folder is dropped, letters
// become lower case, and ".dll" is added when there is no dot. "C:\Windows\System32\USER32"
// becomes "user32.dll", while "game.exe" keeps its extension. name must not be null.
std::string ModuleKey(LPCSTR name) {
  std::string n(name);
  const size_t slash = n.find_last_of("\\/");
  if (slash != std::string::npos) n.erase(0, slash + 1);
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n.find('.') == std::string::npos) n += ".dll";
  return n;
}

const Module* FindBuiltIn(const std::string& key) {
  for (const Module& m : BuiltInModules())
    if (key == m.name) return &m;
  return nullptr;
}

// Gives one handle for each key for the life of the process. FreeLibrary does not remove the
// entry, so loading a module again returns the same handle. Callers pass keys that are known
// built-ins, and BuiltInOf relies on that to find the module again.
HMODULE HandleOfBuiltIn(const std::string& key) {
  ModuleState& s = Modules();
  auto it = s.handles.find(key);
  if (it != s.handles.end()) return it->second;
  const HMODULE h = NewHandle<HMODULE>();
  s.handles.emplace(key, h);
  return h;
}

// Searches backwards from handle to key. The program's own handle and unknown handles give
// nullptr, and callers must tell those two apart themselves.
const Module* BuiltInOf(HMODULE h) {
  for (const auto& [key, handle] : Modules().handles)
    if (handle == h) return FindBuiltIn(key);
  return nullptr;
}

std::string ExecutableHostPath() {
  std::error_code ec;
  // The link is read at each call and does not depend on the current folder, so the answer stays
  // right after SetCurrentDirectoryA. If it cannot be read, a fixed path takes its place so that
  // callers still get a name after a '/'.
  const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("/velpin") : p.string();
}

// Copies text with its terminator and returns the length without it. When it does not fit, the
// buffer gets what fits, still terminated, and the result equals size: "\a\bc" has 5 characters,
// so size 6 returns 5, while size 4 stores "\a\" and returns 4 with ERROR_INSUFFICIENT_BUFFER.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() + 1 <= size) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
  }
  std::memcpy(buffer, text.data(), size - 1);
  buffer[size - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

// Absolute host path of a platform path, '.' and '..' resolved; keeps a
// trailing separator.
std::string AbsoluteHostSpelling(std::string_view platformPath, bool* trailingSeparator) {
  std::string host = HostSpelling(platformPath);
  *trailingSeparator = !host.empty() && host.back() == '/';
  // HostSpelling has already removed a drive letter, so "C:name" arrives here as "name" and is
  // joined to the current folder like other relative paths.
  if (host.empty() || host[0] != '/') {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    if (ec) cwd = "/";
    host = cwd + "/" + host;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  // The names are resolved as text alone, without following links. "/home/me/../x/" collects home
  // and me, drops me at "..", then adds x, giving "/home/x". Empty parts from doubled separators
  // vanish, and ".." at the root has nothing to drop, so "/../a" is "/a".
  while (i <= host.size()) {
    size_t j = host.find('/', i);
    if (j == std::string::npos) j = host.size();
    const std::string part = host.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  if (out.empty()) out = "/";
  return out;
}

// What the io.h functions remember about a descriptor besides what the system keeps. A descriptor
// that did not come from _open has no textMode entry and is read and written without conversion.
struct FdState {
  std::map<int, bool> textMode;  // descriptors opened by _open without _O_BINARY
  // Set when _read meets Ctrl-Z in text mode, so that later reads return 0 although bytes may
  // follow. _lseek clears it.
  std::map<int, bool> atEnd;
};

FdState& Fds() {
  static Immortal<FdState> state;
  return *state;
}

}  // namespace

int OpenRegularFile(const std::string& hostPath, int flags, unsigned int mode) {
  // A FIFO, a device or a socket is no file the programs can read: the
  // platform's file functions would not open it either. It is refused before
  // it is opened where possible, and opened without blocking otherwise (a FIFO
  // without a writer would hold the program forever), then checked again.
  struct stat st {};
  // A failing stat is no error here: the file may be about to be created, and open reports the
  // real reason otherwise.
  if (::stat(hostPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  // Truncation is held back until the opened descriptor is known to be a regular file, since the
  // path may name something else by the time open runs.
  const bool truncate = (flags & O_TRUNC) != 0;
  // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
  // descriptor out of programs started with exec. mode matters when O_CREAT creates the file, and
  // the umask is then applied to it.
  const int fd = ::open(hostPath.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    // ENXIO is what a write-only, non-blocking open of a FIFO without a reader gives, and EISDIR
    // what opening a folder for writing gives. Both become the EACCES that the earlier check
    // reports.
    if (errno == ENXIO || errno == EISDIR) errno = EACCES;
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  // Non-blocking mode was wanted for the open alone, so it is taken off again before the caller
  // gets the descriptor. The held-back truncation comes last.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 || (truncate && ::ftruncate(fd, 0) != 0)) {
    // close may change errno, so the reason for the failure is kept across it.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

std::string HostSpelling(std::string_view path) {
  // Drops a drive letter whichever letter it is: "C:\dir\f" and "D:\dir\f" both become "/dir/f".
  // The cast matters because isalpha is undefined for negative char values.
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    path.remove_prefix(2);
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    // "C:name" is relative to the current folder of that drive: the current folder here.
    return s;
  }
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string HostPath(std::string_view platformPath) {
  const std::string exact = HostSpelling(platformPath);
  // The usual case costs one lstat. The folders are read further down only when the exact spelling
  // is missing.
  if (exact.empty() || Exists(exact)) return exact;
  // Walk the components, matching each one that does not exist as spelled.
  std::string resolved = exact[0] == '/' ? "/" : "";
  // resolved holds the part already matched and i is where the next component starts in exact. For
  // "Shader/X.bin" on a disk with "shader/x.bin", the first round turns resolved into "shader/",
  // the second searches that folder for "X.bin" and ends with "shader/x.bin".
  size_t i = exact[0] == '/' ? 1 : 0;
  while (i < exact.size()) {
    size_t j = exact.find('/', i);
    const bool last = j == std::string::npos;
    if (last) j = exact.size();
    std::string part = exact.substr(i, j - i);
    if (!part.empty()) {
      std::string candidate = resolved + part;
      // "." and ".." are taken as they stand, and a component that exists as spelled is preferred
      // over one that differs in case.
      if (part != "." && part != ".." && !Exists(candidate)) {
        const std::string folder = resolved.empty() ? std::string(".") : resolved;
        const std::string match = FindNoCase(folder, part);
        // Nothing matches, so the matched part is joined to the rest as given. With "shader" on
        // disk, "Shader/New.bin" becomes "shader/New.bin", which lets a new file land in the
        // existing folder. If a middle folder is missing, all that follows it stays as given too.
        if (match.empty()) return exact.substr(0, 0) + resolved + exact.substr(i);
        candidate = resolved + match;
      }
      resolved = candidate;
    }
    if (!last) resolved += "/";
    i = j + 1;
  }
  return resolved;
}

// The reverse of the separator change in HostSpelling. No drive letter is added, so "/home/me"
// gives "\home\me".
std::string PlatformPath(std::string_view hostPath) {
  std::string s(hostPath);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

}  // namespace velpin::win32

using namespace velpin::win32;

// ---------------------------------------------------------------------------
// fopen for code that includes the platform headers (see velpin_crt.h)

extern "C" FILE* velpin_open_platform_file(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
    errno = EINVAL;
    return nullptr;
  }
  // The platform's extra mode letters (t text, c/n commit, S/R/T/D hints)
  // mean nothing here; "ccs=" encodings are not offered.
  std::string hostMode;
  // Keeps the letters used below and drops the others, so "rt" becomes "r" and "wbc" becomes "wb".
  // A comma introduces an encoding and fails the call. The first letter was checked above, so
  // hostMode[0] is r, w or a.
  for (const char* m = mode; *m != '\0'; ++m) {
    if (*m == 'r' || *m == 'w' || *m == 'a' || *m == '+' || *m == 'b' || *m == 'x') hostMode += *m;
    else if (*m == ',') {
      errno = EINVAL;
      return nullptr;
    }
  }
  // The flags that fopen would derive from the mode are built by hand, because the file is opened
  // through OpenRegularFile and becomes a stream afterwards.
  int flags = 0;
  const bool plus = hostMode.find('+') != std::string::npos;
  switch (hostMode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    default: flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
  }
  // 'x' demands that the file does not exist yet, which makes sense with 'w' alone. O_EXCL carries
  // that demand to open, so the letter is removed before fdopen, whose standard modes do not
  // include it.
  if (hostMode.find('x') != std::string::npos) {
    if (hostMode[0] != 'w') {
      errno = EINVAL;
      return nullptr;
    }
    flags |= O_EXCL;
    hostMode.erase(hostMode.find('x'), 1);
  }
  const int fd = OpenRegularFile(HostPath(path), flags, 0666);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor and fclose closes it. On failure it still belongs to
  // this function and is closed here, with errno kept.
  FILE* file = ::fdopen(fd, hostMode.c_str());
  if (file == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return file;
}

// ---------------------------------------------------------------------------
// Modules

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  ModuleState& s = Modules();
  // The program's handle is made even when a name is given, because the name may turn out to be
  // the program's.
  if (s.instance == nullptr) s.instance = NewHandle<HMODULE>();
  if (name == nullptr) return s.instance;
  const std::string key = ModuleKey(name);
  std::string exe = ExecutableHostPath();
  exe.erase(0, exe.find_last_of('/') + 1);
  for (char& c : exe) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // ModuleKey adds ".dll" to a name without a dot, so for an executable called "game" the name
  // "Game" arrives as "game.dll" and matches the second test, while "GAME.EXE" matches the third.
  // An executable "game.exe" matches the first.
  if (key == exe || key == exe + ".dll" || key == exe + ".exe") return s.instance;
  // These three count as present from the start. shell32.dll has to be loaded with LoadLibraryA
  // before it is found below.
  if (key == "kernel32.dll" || key == "user32.dll" || key == "gdi32.dll") return HandleOfBuiltIn(key);
  auto it = s.handles.find(key);
  // The handle stays in the map after the last FreeLibrary, so the count decides. After two loads
  // and one free the module is still found, after the second free it is not.
  if (it != s.handles.end() && s.loadCounts[it->second] > 0) return it->second;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (module == nullptr || module == GetModuleHandleA(nullptr)) return CopyOut(PlatformPath(ExecutableHostPath()), buffer, size);
  if (const Module* m = BuiltInOf(module)) return CopyOut(std::string("\\windows\\system32\\") + m->name, buffer, size);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return 0;
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string key = ModuleKey(name);
  // Only names in the built-in table can be loaded, and a folder in front of the name has no
  // effect because ModuleKey removes it. No library is opened on the host.
  if (FindBuiltIn(key) == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const HMODULE h = HandleOfBuiltIn(key);
  ++Modules().loadCounts[h];
  return h;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  const Module* m = BuiltInOf(module);
  if (m == nullptr) {
    // The program's own handle is valid but has no export table, so it is the procedure that is
    // missing. For other handles it is the module.
    SetLastError(module == GetModuleHandleA(nullptr) ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A small integer in place of a name is an ordinal, not a pointer. This test must precede the
  // strcmp below, which would read from that address. Exports have no ordinals here.
  if (name == nullptr || IS_INTRESOURCE(name)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // Export names are compared with case, unlike module names.
  for (const auto& [exportName, address] : m->exports)
    if (std::strcmp(exportName, name) == 0) return address;
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  ModuleState& s = Modules();
  auto it = s.loadCounts.find(module);
  // A count that is missing or already zero is not lowered, so surplus calls cannot make it
  // negative and cancel a later load.
  if (it == s.loadCounts.end() || it->second <= 0) {
    // The always-present system modules may be freed as often as they were got.
    if (BuiltInOf(module) != nullptr) return TRUE;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  --it->second;
  return TRUE;
}

// ---------------------------------------------------------------------------
// Paths and files

DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  // Cleared first, so that a failing call, a buffer that is too small or a path without a file
  // name leaves the caller with null.
  if (filePart != nullptr) *filePart = nullptr;
  if (name == nullptr || *name == '\0') {
    SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_NAME);
    return 0;
  }
  bool trailing = false;
  // Needs no existing file: the name is made absolute and simplified, and its case is left as
  // given.
  const std::string host = AbsoluteHostSpelling(name, &trailing);
  std::string full = PlatformPath(host);
  // The separator was lost when the path was rebuilt from its parts. The root is already "\" and
  // must not become "\\".
  if (trailing && full.size() > 1) full += '\\';
  // The size needed counts the terminator, while the length returned on success does not. For
  // "\a\b" size 4 returns 5 and size 5 returns 4, so a result larger than size means that nothing
  // was written.
  if (buffer == nullptr || full.size() + 1 > size) return static_cast<DWORD>(full.size() + 1);
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  // Points into the caller's buffer at the last component: in "\a\b" the last '\' is at 2, so it
  // points at index 3. A path that ends in '\' names no file.
  if (filePart != nullptr && full.back() != '\\') *filePart = buffer + full.find_last_of('\\') + 1;
  return static_cast<DWORD>(full.size());
}

DWORD WINAPI GetFileAttributesA(LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string host = HostPath(name);
  struct stat st {};
  // stat follows links, so a link reports the attributes of what it names and a dangling one is
  // not found.
  if (::stat(host.c_str(), &st) != 0) {
    // Tells a missing file from a missing folder: for "a/b/c" the folder "a/b" is tested. A bare
    // name or one directly under the root leaves folder empty, and such a folder is taken to
    // exist.
    const std::string folder = host.substr(0, host.find_last_of('/') == std::string::npos ? 0 : host.find_last_of('/'));
    struct stat fs {};
    SetLastError(folder.empty() || ::stat(folder.c_str(), &fs) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) attributes = FILE_ATTRIBUTE_DEVICE;
  // Read-only is a property of the file, as on the platform: no write bit in
  // its mode. Whether this caller may write is another question (root may
  // write anything).
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  const size_t slash = host.find_last_of('/');
  // Names that begin with a dot are hidden on the host. Without a '/', slash is npos and slash + 1
  // wraps to 0, so the test looks at the first character. The size check covers a path that ends
  // in '/'.
  if (host.size() > slash + 1 && host[slash + 1] == '.' && host != "." && host != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::error_code ec;
  const std::string cwd = PlatformPath(std::filesystem::current_path(ec).string());
  // On failure current_path yields an empty path, so the conversion above does no harm before the
  // check.
  if (ec) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  if (buffer == nullptr || cwd.size() + 1 > size) return static_cast<DWORD>(cwd.size() + 1);
  std::memcpy(buffer, cwd.c_str(), cwd.size() + 1);
  return static_cast<DWORD>(cwd.size());
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR path) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Changes the folder of the whole process. Relative names passed to HostPath or GetFullPathNameA
  // are taken from the new one from then on, in all threads.
  if (::chdir(HostPath(path).c_str()) != 0) {
    SetLastError(errno == ENOTDIR ? 267 : ERROR_PATH_NOT_FOUND);  // ERROR_DIRECTORY
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) {
  std::error_code ec;
  std::string t = PlatformPath(std::filesystem::temp_directory_path(ec).string());
  if (ec) t = "\\tmp";
  // The result ends in '\' so that callers can append a file name directly. "/tmp" becomes
  // "\tmp\", which has 5 characters and needs a buffer of 6.
  if (t.empty() || t.back() != '\\') t += '\\';
  if (buffer == nullptr || t.size() + 1 > size) return static_cast<DWORD>(t.size() + 1);
  std::memcpy(buffer, t.c_str(), t.size() + 1);
  return static_cast<DWORD>(t.size());
}

// Shared by the file functions below. ENOENT is read as a missing file, so a function for which it
// means a missing folder has to handle it before calling. Codes not listed become
// ERROR_INVALID_PARAMETER.
static DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTEMPTY:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    case ENOSPC: return 112;        // ERROR_DISK_FULL
    case EXDEV: return 17;          // ERROR_NOT_SAME_DEVICE
    default: return ERROR_INVALID_PARAMETER;
  }
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // HostPath finds an existing name in another case, so creating "Save" beside "save" tries mkdir
  // on "save" and fails with ERROR_ALREADY_EXISTS.
  if (::mkdir(HostPath(path).c_str(), 0777) != 0) {
    // mkdir gives ENOENT when a parent folder is missing, hence the path error in place of the
    // file error.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR path) {
  if (path == nullptr || ::rmdir(HostPath(path).c_str()) != 0) {
    // errno is set only when rmdir ran, so the null path is told apart first.
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string host = HostPath(path);
  struct stat st {};
  // stat follows links, so a link to a folder is refused like the folder itself. Other links are
  // removed by unlink without touching the file they name.
  if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(host.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (from == nullptr || to == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string source = HostPath(from), target = HostPath(to);
  struct stat st {};
  // st also serves the copy below, which is meant for regular files.
  if (::stat(source.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  // A symbolic link is a name that exists, even when what it names does not.
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) {
    // Looks through the link for the kind of thing it names, so that a link to a folder is refused
    // below like a folder.
    if (S_ISLNK(existing.st_mode)) ::stat(target.c_str(), &existing);
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (S_ISDIR(existing.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if (::rename(source.c_str(), target.c_str()) == 0) return TRUE;
  // rename cannot cross file systems. A copy followed by a delete replaces it when the caller
  // allows that, and for regular files only: a folder is not copied. The source is removed only
  // once the copy has succeeded.
  if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(st.st_mode)) {
    std::error_code ec;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec && ::unlink(source.c_str()) == 0) return TRUE;
  }
  SetLastError(ErrorFromErrno(errno));
  return FALSE;
}

namespace {
// Writes `source`'s bytes to a new file beside `target` with `mode` and
// renames it over `target`: the replacement for a rename across file systems.
bool CopyOver(const std::string& source, const std::string& target, mode_t mode) {
  // The temporary file lies in the target's folder so that the final rename stays within one file
  // system. mkstemp writes the chosen name into this string, which the later calls use.
  std::string temporary = target + ".XXXXXX";
  const int out = ::mkstemp(temporary.data());
  if (out < 0) return false;
  const int in = ::open(source.c_str(), O_RDONLY);
  bool done = in >= 0;
  char chunk[65536];
  while (done) {
    const ssize_t got = ::read(in, chunk, sizeof chunk);
    if (got == 0) break;
    // A read error or a short write clears done and ends the loop. The end of the source leaves it
    // set, through the break above.
    done = got > 0 && ::write(out, chunk, static_cast<size_t>(got)) == got;
  }
  if (in >= 0) ::close(in);
  // mkstemp creates the file readable and writable by its owner alone, so the wanted bits are set
  // before it gets its final name.
  done = done && ::fchmod(out, mode) == 0;
  // close stands on the left so that it runs even after a failure. Its result counts, because some
  // file systems report a failed write only then.
  done = ::close(out) == 0 && done;
  done = done && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!done) ::unlink(temporary.c_str());
  return done;
}
}  // namespace

// The replacement takes the replaced file's place and keeps what belongs to
// the replaced file: here its permission bits. A replaced name that is a
// symbolic link is followed, so the file it names is replaced and the link
// stays. A read-only replaced file is not replaced.
BOOL WINAPI ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID exclude,
                         LPVOID reserved) {
  if (replaced == nullptr || replacement == nullptr || exclude != nullptr || reserved != nullptr ||
      *replaced == '\0' || *replacement == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string source = HostPath(replacement);
  struct stat from {};
  if (::stat(source.c_str(), &from) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  if (!S_ISREG(from.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  char resolved[PATH_MAX];
  // realpath resolves the links and fails when the replaced file does not exist, so this call
  // never creates a new name in its place.
  if (::realpath(HostPath(replaced).c_str(), resolved) == nullptr) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  const std::string target = resolved;
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode) ||
      (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
    return FALSE;
  }
  const mode_t mode = old.st_mode & 07777;
  // The bits are set while the file still has its old name, so it appears under the replaced name
  // with the right permissions. REPLACEFILE_IGNORE_ACL_ERRORS lets the replacement go on when this
  // fails.
  if (::chmod(source.c_str(), mode) != 0 && !(flags & REPLACEFILE_IGNORE_ACL_ERRORS)) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  // The data is pushed to disk before the rename makes it current. This is best effort: a file
  // that cannot be opened for it does not stop the replacement.
  if (flags & REPLACEFILE_WRITE_THROUGH) {
    const int fd = ::open(source.c_str(), O_RDONLY);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  if (backup != nullptr && *backup != '\0') {
    // The old file keeps its data under the backup name; the link makes
    // that happen without a moment in which the replaced name is missing.
    const std::string kept = HostPath(backup);
    ::unlink(kept.c_str());
    std::error_code ec;
    // link fails when the backup name exists, which is why that name was removed first. Where no
    // link can be made, for instance to another file system, the old file is copied. If that fails
    // too, the replaced file is left untouched.
    if (::link(target.c_str(), kept.c_str()) != 0 &&
        !std::filesystem::copy_file(target, kept, std::filesystem::copy_options::overwrite_existing, ec)) {
      SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
      return FALSE;
    }
  }
  if (::rename(source.c_str(), target.c_str()) == 0) return TRUE;
  // errno still belongs to the rename here. A replacement on another file system is copied next to
  // the target and then removed.
  if (errno == EXDEV && CopyOver(source, target, mode) && ::unlink(source.c_str()) == 0) return TRUE;
  SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  return FALSE;
}

// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail with
// ERROR_ALREADY_EXISTS.
BOOL WINAPI MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED); }

BOOL WINAPI CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  if (from == nullptr || to == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::error_code ec;
  const auto options = failIfExists ? std::filesystem::copy_options::none : std::filesystem::copy_options::overwrite_existing;
  if (!std::filesystem::copy_file(HostPath(from), HostPath(to), options, ec) || ec) {
    // An existing target has its own code here, whereas ErrorFromErrno would turn the same
    // condition into ERROR_ALREADY_EXISTS.
    SetLastError(ec == std::errc::file_exists ? ERROR_FILE_EXISTS : ErrorFromErrno(ec.value()));
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// The C runtime's low-level files (io.h)

extern "C" int _open(const char* path, int oflag, ...) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  int pmode = _S_IREAD | _S_IWRITE;
  // Callers pass the third argument only together with _O_CREAT. Reading it without that flag
  // would be undefined.
  if (oflag & _O_CREAT) {
    va_list args;
    va_start(args, oflag);
    pmode = va_arg(args, int);
    va_end(args);
  }
  int flags = 0;
  // The three access modes exclude each other, so _O_WRONLY combined with _O_RDWR reaches default
  // and fails.
  switch (oflag & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
    case _O_RDONLY: flags = O_RDONLY; break;
    case _O_WRONLY: flags = O_WRONLY; break;
    case _O_RDWR: flags = O_RDWR; break;
    default: errno = EINVAL; return -1;
  }
  if ((oflag & _O_TEXT) && (oflag & _O_BINARY)) {
    errno = EINVAL;
    return -1;
  }
  if (oflag & _O_APPEND) flags |= O_APPEND;
  if (oflag & _O_CREAT) flags |= O_CREAT;
  if (oflag & _O_TRUNC) flags |= O_TRUNC;
  if (oflag & _O_EXCL) flags |= O_EXCL;
  // Only the write bit of pmode has an effect: a new file is readable in either case, and without
  // _S_IWRITE it is created read-only. The umask still applies.
  const mode_t mode = (pmode & _S_IWRITE) ? 0666 : 0444;
  const int fd = OpenRegularFile(HostPath(path), flags, mode);
  if (fd < 0) return -1;
  // Text mode is the default: a call with neither _O_TEXT nor _O_BINARY converts line ends.
  Fds().textMode[fd] = (oflag & _O_BINARY) == 0;
  Fds().atEnd[fd] = false;
  return fd;
}

extern "C" int _close(int fd) {
  // The system hands out descriptor numbers again, so the entries must go, or a later descriptor
  // with this number from another source would be treated as text.
  Fds().textMode.erase(fd);
  Fds().atEnd.erase(fd);
  return ::close(fd) == 0 ? 0 : -1;
}

extern "C" int _read(int fd, void* buffer, unsigned int count) {
  // The number of bytes is returned as an int, so a larger count could not be reported.
  if (buffer == nullptr || count > static_cast<unsigned int>(INT_MAX)) {
    errno = EINVAL;
    return -1;
  }
  FdState& s = Fds();
  const auto text = s.textMode.find(fd);
  if (text == s.textMode.end() || !text->second) {
    unsigned int total = 0;
    auto* out = static_cast<char*>(buffer);
    // One read may deliver less than asked for, so it is repeated until count is reached or the
    // file ends. An error after some bytes returns those bytes.
    while (total < count) {
      const ssize_t n = ::read(fd, out + total, count - total);
      if (n < 0) {
        if (errno == EINTR) continue;
        return total > 0 ? static_cast<int>(total) : -1;
      }
      if (n == 0) break;
      total += static_cast<unsigned int>(n);
    }
    return static_cast<int>(total);
  }
  // Text mode: "\r\n" reads as "\n", and Ctrl-Z ends the file.
  if (s.atEnd[fd]) return 0;
  auto* out = static_cast<char*>(buffer);
  unsigned int produced = 0;
  while (produced < count) {
    char c;
    // Bytes are read one at a time so that the file position ends right after the last byte used
    // and a later seek or write starts at the right place.
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return produced > 0 ? static_cast<int>(produced) : -1;
    }
    if (n == 0) break;
    if (c == 0x1A) {
      s.atEnd[fd] = true;
      break;
    }
    // Looks one byte ahead. "a\r\nb" with count 2 produces "a\n" and uses 3 bytes. If the next
    // byte is no '\n', the seek puts it back and the '\r' is kept, as it is at the end of the
    // file.
    if (c == '\r') {
      char next;
      const ssize_t m = ::read(fd, &next, 1);
      if (m == 1 && next == '\n') c = '\n';
      else if (m == 1) ::lseek(fd, -1, SEEK_CUR);
    }
    out[produced++] = c;
  }
  return static_cast<int>(produced);
}

extern "C" int _write(int fd, const void* buffer, unsigned int count) {
  if (buffer == nullptr || count > static_cast<unsigned int>(INT_MAX)) {
    errno = EINVAL;
    return -1;
  }
  const auto text = Fds().textMode.find(fd);
  std::string converted;
  const char* data = static_cast<const char*>(buffer);
  size_t size = count;
  if (text != Fds().textMode.end() && text->second) {
    // Room for one line end in eight bytes; the string grows by itself if there are more.
    converted.reserve(count + count / 8);
    for (unsigned int i = 0; i < count; ++i) {
      // Each '\n' gains a '\r': "a\nb" is written as 4 bytes, yet the result is 3.
      if (data[i] == '\n') converted += '\r';
      converted += data[i];
    }
    data = converted.data();
    size = converted.size();
  }
  size_t total = 0;
  while (total < size) {
    const ssize_t n = ::write(fd, data + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    total += static_cast<size_t>(n);
  }
  // Counted in the caller's bytes, as the platform does.
  return static_cast<int>(count);
}

extern "C" long _lseek(int fd, long offset, int origin) {
  if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) {
    errno = EINVAL;
    return -1;
  }
  const off_t r = ::lseek(fd, offset, origin);
  if (r < 0) return -1;
  // A Ctrl-Z met earlier no longer holds once the position is set anew.
  Fds().atEnd[fd] = false;
  if (r > 0x7FFFFFFF) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<long>(r);
}

extern "C" long _tell(int fd) { return _lseek(fd, 0, SEEK_CUR); }

extern "C" long _filelength(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    errno = EBADF;
    return -1;
  }
  // The platform's long is 32 bits: larger files have no length here.
  if (st.st_size > 0x7FFFFFFF) {
    errno = EINVAL;
    return -1;
  }
  // Counts the bytes on disk. In text mode _read may deliver fewer: a file "a\r\nb" has length 4
  // and reads as 3 characters.
  return static_cast<long>(st.st_size);
}

extern "C" int _eof(int fd) {
  // Moving by 0 from the current position only asks where it is. On a pipe this fails, and the
  // call reports EBADF.
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  struct stat st {};
  if (here < 0 || ::fstat(fd, &st) != 0) {
    errno = EBADF;
    return -1;
  }
  return here >= st.st_size ? 1 : 0;
}

extern "C" int _access(const char* path, int mode) {
  // Leaves 0 (exists), 2 (write), 4 (read) and 6 (both) as valid modes.
  if (path == nullptr || (mode & ~6) != 0) {
    errno = EINVAL;
    return -1;
  }
  int m = F_OK;
  if (mode & 2) m |= W_OK;
  if (mode & 4) m |= R_OK;
  return ::access(HostPath(path).c_str(), m) == 0 ? 0 : -1;
}

extern "C" int _unlink(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // The name is matched ignoring case where the exact spelling is missing, and errno stays as
  // unlink set it.
  return ::unlink(HostPath(path).c_str()) == 0 ? 0 : -1;
}
