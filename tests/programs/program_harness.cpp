/*
 * Turns one program run into data a test can check: a private temporary tree is set up, the
 * program is forked inside it, and its exit status and output files are read back into strings and
 * pixels. The constructor lays out the tree that Run, Frame, Write and Read build their paths on,
 * and the destructor takes it away. The free functions at the end work on what a run produced or
 * on files a test prepares, and the destructor relies on MakeWritable for its cleanup.
 */
#include "program_harness.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "png_reader.h"

namespace programs
{
Image LoadPng(const fs::path& path)
{
    Image image;
    unsigned char* pixels = velpin::test::LoadPngPixels(path.c_str(), &image.width, &image.height, 4);
    // Returning a fresh Image drops any size the loader stored, so Valid() is false after a failed
    // load.
    if (pixels == nullptr)
        return Image{};
    // Four bytes per pixel is the stride At() assumes; the cast makes the product size_t, so 640 x
    // 400 gives 1,024,000 bytes.
    image.rgba.assign(pixels, pixels + (size_t)image.width * image.height * 4);
    velpin::test::FreePngPixels(pixels);
    return image;
}

namespace
{
// A file that cannot be opened reads as an empty string, so an absent file and an empty one look
// the same.
std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
}

RunFolder::RunFolder(const fs::path& source)
{
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/velpin-program-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return;
    root = pattern;
    run = root / "run";
    fs::copy(source, run, fs::copy_options::recursive);
    for (auto& entry : fs::recursive_directory_iterator(run))
    {
        const fs::path extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".bin" || extension == ".tmp"))
            fs::remove(entry.path());
    }
    fs::create_directory(CaptureDir());
}

RunFolder::~RunFolder()
{
    if (root.empty())
        return;
    // An immutable file would make remove_all fail, so protection is lifted from the entries
    // first.
    std::error_code ignored;
    for (auto& entry : fs::recursive_directory_iterator(root, ignored))
        MakeWritable(entry.path());
    fs::remove_all(root, ignored);
}

// Frame(2) names capture/frame-000002.png.
fs::path RunFolder::Frame(int number) const
{
    char name[32];
    snprintf(name, sizeof(name), "frame-%06d.png", number);
    return CaptureDir() / name;
}

void RunFolder::Write(const std::string& relative, const std::string& contents) const
{
    std::ofstream out(run / relative, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string RunFolder::Read(const std::string& relative) const
{
    return ReadWhole(run / relative);
}

RunResult RunFolder::Run(const fs::path& executable, const std::map<std::string, std::string>& settings) const
{
    RunResult result;
    std::map<std::string, std::string> environment = {
        {"VELPIN_BACKEND", "headless"},
        {"VELPIN_DEBUG_OUTPUT", (root / "debug-output.txt").string()},
        {"VELPIN_CAPTURE", CaptureDir().string()},
        {"VELPIN_REGISTRY", (root / "registry").string()},
    };
    // Settings win over the defaults: VELPIN_BACKEND=sdl replaces headless.
    for (auto& [name, value] : settings)
        environment[name] = value;

    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e)
    {
        std::string entry = *e;
        // Inherited VELPIN_ variables are dropped, so the caller's shell cannot influence a run.
        if (entry.rfind("VELPIN_", 0) != 0)
            entries.push_back(entry);
    }
    for (auto& [name, value] : environment)
        entries.push_back(name + "=" + value);
    // These pointers refer into the strings of entries, which must not grow or change from here
    // until execve.
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const fs::path errPath = root / "stderr.txt";
    std::string exe = executable.string();
    pid_t child = fork();
    if (child == 0)
    {
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int nul = open("/dev/null", O_RDWR);
        // The folder changes before execve, so a relative executable path would be looked up from
        // the copy.
        if (err < 0 || nul < 0 || chdir(run.c_str()) != 0)
            _exit(127);
        dup2(nul, 0);
        dup2(nul, 1);
        dup2(err, 2);
        char* argv[] = {exe.data(), nullptr};
        execve(exe.c_str(), argv, envp.data());
        // Reached only if execve fails; _exit ends the child without running the exit handlers it
        // inherited from the test process.
        _exit(127);
    }
    if (child < 0)
        return result;

    // Whole runs take well under a second; a hang must not stall the suite.
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;)
    {
        // WNOHANG returns 0 while the child still runs, which lets the loop check the deadline.
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(child, SIGKILL);
            // Collects the killed child so that no zombie remains.
            waitpid(child, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A signal is reported as 128 plus its number, so SIGSEGV (11) gives 139. After a timeout or a
    // failed fork exitCode stays -1.
    if (!result.timedOut)
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.standardError = ReadWhole(errPath);
    result.debugOutput = ReadWhole(root / "debug-output.txt");
    return result;
}

std::vector<MessageBox> MessageBoxes(const std::string& standardError)
{
    std::vector<MessageBox> boxes;
    const std::string head = "[message box] caption: ";
    const std::string end = "\n[end of message box]";
    size_t at = 0;
    while ((at = standardError.find(head, at)) != std::string::npos)
    {
        size_t lineEnd = standardError.find('\n', at);
        size_t close = standardError.find(end, lineEnd);
        // A box without its end marker is dropped and ends the parse; those already found are
        // returned.
        if (lineEnd == std::string::npos || close == std::string::npos)
            break;
        std::string first = standardError.substr(at + head.size(), lineEnd - at - head.size());
        MessageBox box;
        // "Velpin | icon: error" splits into caption "Velpin" and icon "error"; 9 is the
        // separator's length. Without a separator the whole line is the caption and icon stays
        // empty.
        size_t bar = first.find(" | icon: ");
        box.caption = first.substr(0, bar);
        if (bar != std::string::npos)
            box.icon = first.substr(bar + 9);
        box.text = standardError.substr(lineEnd + 1, close - lineEnd - 1);
        boxes.push_back(box);
        at = close + end.size();
    }
    return boxes;
}

namespace
{
bool SetImmutable(const fs::path& path, bool on)
{
    // O_NONBLOCK keeps the open from waiting if the path is a FIFO.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done)
    {
        // Changes one bit of the flags just read, so the file's other attributes survive.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}
}

bool MakeUnwritable(const fs::path& path)
{
    std::error_code error;
    // Permissions go first because an immutable file refuses a change of mode; MakeWritable works
    // in the opposite order for the same reason.
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, error);
    if (error)
        return false;
    if (geteuid() != 0)
        return true;
    return SetImmutable(path, true);
}

void MakeWritable(const fs::path& path)
{
    if (geteuid() == 0 && fs::is_regular_file(path))
        SetImmutable(path, false);
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
}

size_t CountOccurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    // Resumes after each match, so overlaps are not counted: "aa" occurs once in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}
}
