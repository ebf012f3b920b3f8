// ShellExecuteA: hands a document to the desktop's opener (xdg-open) without
// waiting. A headless run, or one driven by VELPIN_FRAMES or VELPIN_INPUT,
// opens nothing: it writes the call to standard error and reports success.
#include <windows.h>
#include <shellapi.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/backend.h"
#include "host/settings.h"
#include "win32/immortal.h"
#include "win32/kernel.h"

namespace velpin::win32 {
namespace {

ShellExecuteHandler& Handler() {
  static Immortal<ShellExecuteHandler> handler;
  return *handler;
}

// What the desktop's opener answers: any value above 32 means "handed over".
constexpr INT_PTR kOpened = 42;

bool IsOpenerOnPath() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    if (!folder.empty() && ::access((folder + "/xdg-open").c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// Starts xdg-open with the path as its only argument, never through a shell.
// The path is absolute, so that the opener cannot take it for an option or a
// URL. A double fork leaves no child to reap: the opener outlives the call.
INT_PTR StartOpener(const std::string& hostPath) {
  if (!IsOpenerOnPath()) return SE_ERR_NOASSOC;
  const pid_t first = ::fork();
  if (first < 0) return SE_ERR_OOM;
  if (first == 0) {
    const pid_t second = ::fork();
    if (second == 0) {
      char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(hostPath.c_str()), nullptr};
      ::execvp("xdg-open", argv);
      ::_exit(127);
    }
    ::_exit(second < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(first, &status, 0) < 0) {
    if (errno != EINTR) return SE_ERR_OOM;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kOpened : SE_ERR_OOM;
}

}  // namespace

void SetShellExecuteHandler(ShellExecuteHandler handler) { Handler() = std::move(handler); }

}  // namespace velpin::win32

using namespace velpin::win32;

HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR, INT) {
  auto result = [](INT_PTR v) { return reinterpret_cast<HINSTANCE>(v); };
  if (file == nullptr || *file == '\0') return result(SE_ERR_FNF);
  // A null verb is the default one, which is "open" for a document.
  const std::string op = operation != nullptr && *operation != '\0' ? operation : "open";
  if (Handler()) return result(Handler()(hwnd, op, file));
  if (lstrcmpiA(op.c_str(), "open") != 0 && lstrcmpiA(op.c_str(), "explore") != 0) return result(SE_ERR_NOASSOC);
  if (GetFileAttributesA(file) == INVALID_FILE_ATTRIBUTES)
    return result(GetLastError() == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF : SE_ERR_FNF);
  char full[4096];
  const DWORD length = GetFullPathNameA(file, sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return result(SE_ERR_PNF);

  const velpin::host::Settings& settings = velpin::host::GetSettings();
  const bool automated = settings.closeAfterFrames != 0 || !settings.inputFile.empty();
  if (automated || std::string_view(velpin::host::GetBackend().Name()) != "sdl") {
    std::fprintf(stderr, "[shell execute] %s: %s\n", op.c_str(), full);
    std::fflush(stderr);
    return result(kOpened);
  }
  std::error_code ec;
  const std::string host = std::filesystem::absolute(HostPath(full), ec).string();
  if (ec) return result(SE_ERR_PNF);
  return result(StartOpener(host));
}
