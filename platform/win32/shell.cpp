// ShellExecuteA: hands a document to the desktop's opener (xdg-open) without
// waiting. Headless runs open nothing and report success, as a desktop
// without a window would show nothing either.
#include <windows.h>
#include <shellapi.h>

#include <sys/wait.h>

#include <string>

#include "host/backend.h"
#include "win32/immortal.h"
#include "win32/kernel.h"

extern char** environ;

namespace velpin::win32 {
namespace {

ShellExecuteHandler& Handler() {
  static Immortal<ShellExecuteHandler> handler;
  return *handler;
}

}  // namespace

void SetShellExecuteHandler(ShellExecuteHandler handler) { Handler() = std::move(handler); }

}  // namespace velpin::win32

using namespace velpin::win32;

HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR, INT) {
  auto result = [](INT_PTR v) { return reinterpret_cast<HINSTANCE>(v); };
  if (file == nullptr || *file == '\0') return result(SE_ERR_FNF);
  const std::string op = operation != nullptr ? operation : "open";
  if (Handler()) return result(Handler()(hwnd, op, file));
  if (op != "open" && op != "explore") return result(SE_ERR_NOASSOC);
  if (GetFileAttributesA(file) == INVALID_FILE_ATTRIBUTES) return result(SE_ERR_FNF);
  if (std::string(velpin::host::GetBackend().Name()) != "sdl") return result(42);
  const std::string host = HostPath(file);
  // A double fork leaves no child to reap: the opener outlives the call.
  pid_t first = fork();
  if (first < 0) return result(SE_ERR_OOM);
  if (first == 0) {
    pid_t second = fork();
    if (second == 0) {
      char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(host.c_str()), nullptr};
      execvp("xdg-open", argv);
      _exit(127);
    }
    _exit(second < 0 ? 1 : 0);
  }
  int status = 0;
  waitpid(first, &status, 0);
  return result(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 42 : SE_ERR_NOASSOC);
}
