// Runs the probe program headless in a fresh temporary folder and collects
// what it wrote (its own records and the printed message boxes, one stream).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProbeRun
{
    int exitCode = -1;
    std::string output;
    std::vector<std::string> lines;

    bool Has(const std::string& line) const;
    // Lines that start with prefix, in order.
    std::vector<std::string> Starting(const std::string& prefix) const;
    // The message boxes, each as "caption|icon|text".
    std::vector<std::string> Boxes() const;
    // Index of the first line equal to line at or after from, or -1.
    int Find(const std::string& line, int from = 0) const;
};

class ProbeEnvironment
{
public:
    ProbeEnvironment();
    ~ProbeEnvironment();

    // Writes a file into the run folder and returns its path.
    std::string Write(const std::string& name, const std::string& contents);
    void Set(const std::string& name, const std::string& value);
    ProbeRun Run(const std::string& program);

    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::vector<std::pair<std::string, std::string>> env_;
};

// Path of a test program built beside the test binary.
std::string ProbePath(const char* name);
