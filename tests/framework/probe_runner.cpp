/*
 * Launches a test program as a child process, captures its output and exit code, and splits the
 * output into lines that can be searched. Write and Set prepare a run: files land in the folder
 * that becomes the child's working directory, and settings are laid over the inherited
 * environment. Both therefore come before Run. Run can be called again on the same object; the
 * files and settings stay, while each call returns a result of its own.
 */
#include "probe_runner.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

extern char** environ;

bool ProbeRun::Has(const std::string& line) const { return Find(line) >= 0; }

int ProbeRun::Find(const std::string& line, int from) const
{
    // A negative start counts as 0, and a start past the end finds nothing.
    for (size_t i = from < 0 ? 0 : (size_t)from; i < lines.size(); i++)
        if (lines[i] == line)
            return (int)i;
    return -1;
}

std::vector<std::string> ProbeRun::Starting(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

std::vector<std::string> ProbeRun::Boxes() const
{
    static const std::string head = "[message box] caption: ";
    std::vector<std::string> boxes;
    for (size_t i = 0; i < lines.size(); i++)
    {
        if (lines[i].compare(0, head.size(), head) != 0)
            continue;
        const std::string rest = lines[i].substr(head.size());
        // The last separator is taken, so a caption that contains the same words stays whole. The
        // separator is 9 characters long, hence the offset below; without one the whole rest is
        // the caption and the icon is empty.
        const size_t bar = rest.rfind(" | icon: ");
        std::string box = rest.substr(0, bar) + "|" + (bar == std::string::npos ? "" : rest.substr(bar + 9)) + "|";
        std::string text;
        // Shares i with the outer loop, which then steps over the end marker. If the marker is
        // absent, the box takes all the remaining lines.
        for (i++; i < lines.size() && lines[i] != "[end of message box]"; i++)
            text += (text.empty() ? "" : "\n") + lines[i];
        boxes.push_back(box + text);
    }
    return boxes;
}

ProbeEnvironment::ProbeEnvironment()
{
    char pattern[] = "/tmp/velpin-framework-XXXXXX";
    const char* made = mkdtemp(pattern);
    // mkdtemp fills in the pattern in place. On failure the shared /tmp is used, which the
    // destructor must not delete.
    folder_ = made != NULL ? made : "/tmp";
    Set("VELPIN_BACKEND", "headless");
}

ProbeEnvironment::~ProbeEnvironment()
{
    std::error_code ignored;
    if (folder_ != "/tmp")
        std::filesystem::remove_all(folder_, ignored);
}

std::string ProbeEnvironment::Write(const std::string& name, const std::string& contents)
{
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

void ProbeEnvironment::Set(const std::string& name, const std::string& value)
{
    // Replacing an existing entry lets a test change a setting between runs and keeps one entry
    // for each name.
    for (auto& entry : env_)
        if (entry.first == name)
        {
            entry.second = value;
            return;
        }
    env_.emplace_back(name, value);
}

ProbeRun ProbeEnvironment::Run(const std::string& program)
{
    std::vector<std::string> strings;
    for (char** e = environ; *e != NULL; e++)
    {
        const char* eq = strchr(*e, '=');
        const std::string name(*e, eq != NULL ? (size_t)(eq - *e) : strlen(*e));
        // The caller's own PROBE_ and VELPIN_ variables are dropped, so a run depends on the
        // test's settings and not on the shell.
        bool overridden = name.compare(0, 6, "PROBE_") == 0 || name.compare(0, 7, "VELPIN_") == 0;
        for (const auto& entry : env_)
            overridden = overridden || entry.first == name;
        if (!overridden)
            strings.push_back(*e);
    }
    for (const auto& entry : env_)
        strings.push_back(entry.first + "=" + entry.second);
    // Pointers are taken only once strings is complete, because its growth could move the
    // characters they point to.
    std::vector<char*> envp;
    for (std::string& s : strings)
        envp.push_back(s.data());
    envp.push_back(NULL);

    ProbeRun run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());

    std::string path = program;
    char* argv[] = { path.data(), NULL };
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, NULL, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or read would never report the end of the output.
    close(fds[1]);
    if (spawned != 0)
    {
        close(fds[0]);
        run.output = "spawn failed: " + std::string(strerror(spawned));
        return run;
    }

    // A hung program must not hang the test: it is killed after a while.
    const time_t deadline = time(NULL) + 60;
    char buffer[4096];
    // Without blocking, read returns at once when the child is silent, and the loop gets to check
    // the deadline.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (;;)
    {
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n > 0)
        {
            run.output.append(buffer, (size_t)n);
            continue;
        }
        if (n == 0)
            break;
        if (time(NULL) > deadline)
        {
            kill(pid, SIGKILL);
            run.output += "\n[killed: timeout]\n";
            break;
        }
        usleep(2000);
    }
    close(fds[0]);

    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal becomes 128 plus its number, so a child killed with SIGKILL, which is 9,
    // gives 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);

    size_t start = 0;
    // Empty lines in the middle are kept, a last line without a newline counts, and a final
    // newline adds no empty line.
    while (start < run.output.size())
    {
        size_t end = run.output.find('\n', start);
        if (end == std::string::npos)
            end = run.output.size();
        run.lines.push_back(run.output.substr(start, end - start));
        start = end + 1;
    }
    return run;
}

std::string ProbePath(const char* name)
{
    char self[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string dir = n > 0 ? std::string(self, (size_t)n) : std::string(".");
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/" + name;
}
