// The readme launcher's search around the executable: the helpers probe is
// copied into a folder tree of its own and run headless, where the shell
// writes each call to standard error instead of opening the document.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../win32/subprocess.h"

namespace {

namespace fs = std::filesystem;

// The eight places, in the launcher's order, for an executable at
// root/group/bin/Fresnel.exe.
const char* const Places[] = {
    "group/Fresnel",     "group/BumpMapping/Fresnel", "group/EnvMapping/Fresnel", "group/Meshes/Fresnel",
    "group/StencilBuffer/Fresnel", "group/bin", "group", "",
};

class ReadmeSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp.path().empty());
        root = fs::canonical(temp.path()).string() + "/root";
        fs::create_directories(root + "/group/bin");
        program = root + "/group/bin/Fresnel.exe";
        fs::copy_file(VELPIN_HELPERS_PROBE, program);
        fs::permissions(program, fs::perms::owner_all);
    }
    void Put(int place, const char* name)
    {
        const std::string folder = root + "/" + Places[place];
        fs::create_directories(folder);
        std::ofstream(folder + "/" + name) << name;
    }
    std::string Opened(int place, const char* name) const
    {
        std::string path = root + "/" + Places[place];
        if (path.back() != '/') path += '/';
        path += name;
        for (char& c : path)
            if (c == '/') c = '\\';
        return "[shell execute] open: " + path + "\n";
    }
    velpin::test::RunResult Run(const std::vector<std::string>& args = {"readme"})
    {
        // A registry of its own, without the SDK's key.
        return velpin::test::Run(program,
                                 {{"VELPIN_BACKEND", "headless"}, {"VELPIN_REGISTRY", temp.path() + "/registry.txt"}},
                                 temp.path(), args);
    }

    velpin::test::TempFolder temp;
    std::string root;
    std::string program;
};

TEST_F(ReadmeSearch, TheHtmlDocumentAtAnyPlaceComesBeforeTheText)
{
    for (int place = 0; place < 8; ++place) Put(place, "readme.txt");
    // From the last place to the first: each run finds the earliest document.
    for (int place = 7; place >= 0; --place)
    {
        Put(place, "readme.htm");
        const velpin::test::RunResult run = Run();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.stderrText, Opened(place, "readme.htm")) << "place " << place + 1;
    }
}

TEST_F(ReadmeSearch, TheTextBesideTheExecutableWhenNoHtmlDocumentExists)
{
    Put(5, "readme.txt");
    Put(7, "readme.txt");
    const velpin::test::RunResult run = Run({"readme", "Fresnel"});  // no registry value: only the eight places
    EXPECT_EQ(run.stderrText, Opened(5, "readme.txt"));
}

TEST_F(ReadmeSearch, AFolderOfThatNameCounts)
{
    fs::create_directories(root + "/group/Meshes/Fresnel/readme.htm");
    EXPECT_EQ(Run().stderrText, Opened(3, "readme.htm"));
}

TEST_F(ReadmeSearch, NothingFoundShowsTheWarningBox)
{
    Put(0, "README.md");
    const velpin::test::RunResult run = Run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.stderrText,
              "[message box] caption: Graphics SDK Sample | icon: warning\nCould not find readme\n[end of message box]\n");
}

}  // namespace
