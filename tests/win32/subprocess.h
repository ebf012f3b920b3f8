// Runs a program of the layer as a child process with extra environment
// settings, in a folder of its own, and collects what it wrote.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace velpin::test {

struct RunResult {
  int exitCode = -1;
  std::string stderrText;
  std::string debugOutput;  // what OutputDebugStringA wrote
};

// A fresh temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velpin-win32-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs program with args in folder; env holds NAME=VALUE settings added to
// (or, with an empty value, removed from) a copy of this environment with
// every VELPIN_ setting cleared. VELPIN_DEBUG_OUTPUT goes to a file of the
// folder unless env names one.
inline RunResult Run(const std::string& program, const std::vector<std::pair<std::string, std::string>>& env,
                     const std::string& folder, const std::vector<std::string>& args = {}) {
  RunResult result;
  const std::string debugFile = folder + "/debug-output.txt";
  const std::string errFile = folder + "/stderr.txt";
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("VELPIN_", 0) != 0) environment.emplace_back(*e);
  bool debugNamed = false;
  for (const auto& [name, value] : env) {
    if (name == "VELPIN_DEBUG_OUTPUT") debugNamed = true;
    if (!value.empty()) environment.push_back(name + "=" + value);
  }
  if (!debugNamed) environment.push_back("VELPIN_DEBUG_OUTPUT=" + debugFile);
  std::vector<char*> envp, argv;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string programCopy = program;
  argv.push_back(programCopy.data());
  std::vector<std::string> argsCopy = args;
  for (std::string& a : argsCopy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    if (!std::freopen(errFile.c_str(), "wb", stderr)) ::_exit(126);
    if (!std::freopen("/dev/null", "wb", stdout)) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.stderrText = ReadFile(errFile);
  result.debugOutput = ReadFile(debugFile);
  return result;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace velpin::test
