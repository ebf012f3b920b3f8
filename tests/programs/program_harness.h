// Runs a built program as a subprocess from a copy of its run folder,
// headless, and reads back what it left: exit code, standard error (the
// headless message boxes), the debugger output and captured frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace programs
{
namespace fs = std::filesystem;

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    bool Valid() const { return width > 0 && height > 0; }
    const uint8_t* At(int x, int y) const { return &rgba[((size_t)y * width + x) * 4]; }
};

Image LoadPng(const fs::path& path);

struct RunResult
{
    int exitCode = -1;
    bool timedOut = false;
    std::string standardError;
    std::string debugOutput;
};

// A temporary folder holding a copy of a program's run folder (token files
// and leftovers of earlier runs removed) and the files a run writes.
class RunFolder
{
public:
    explicit RunFolder(const fs::path& source);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const fs::path& Path() const { return run; }
    fs::path CaptureDir() const { return root / "capture"; }
    fs::path Frame(int number) const;
    void Write(const std::string& relative, const std::string& contents) const;
    std::string Read(const std::string& relative) const;

    // Runs `executable` with the working folder set to the copy. `settings`
    // are the harness variables on top of VELPIN_BACKEND=headless, the
    // debugger output, the capture folder and a private registry.
    RunResult Run(const fs::path& executable, const std::map<std::string, std::string>& settings) const;

private:
    fs::path root;
    fs::path run;
};

// The message boxes a headless run printed, in order.
struct MessageBox
{
    std::string caption;
    std::string icon;
    std::string text;
};
std::vector<MessageBox> MessageBoxes(const std::string& standardError);

size_t CountOccurrences(const std::string& text, const std::string& what);

// Makes a file one that this process cannot write: without write permission,
// and immutable as well when running as root (whom permissions do not stop).
// False when that cannot be had here; the caller then skips its test.
// MakeWritable undoes it.
bool MakeUnwritable(const fs::path& path);
void MakeWritable(const fs::path& path);
}
