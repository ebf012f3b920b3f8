// The Direct3D object: the default machine, machine descriptions, their
// errors and injected failures.
#include "d3d9_fixture.h"

#include "win32/present.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace d3d9test;

namespace {

// Checks the Direct3D object through its public interface, on a default machine, on machines
// described in text and on one that a child process reads from a file. D3D hands its text to
// UseMachine, then creates the object and releases it at the end of the scope. Syntax errors are
// tested by calling ParseMachine directly, which returns them in a string. Errors that must end
// the program are tested through RunProbe, which writes a temporary file, or RunProbeOn, which
// takes an existing path; both return the child's output and wait status.
struct D3D {
  IDirect3D9* p;
  explicit D3D(const std::string& machine) {
    UseMachine(machine);
    p = Direct3DCreate9(D3D_SDK_VERSION);
  }
  ~D3D() {
    // The pointer is null when the description contains "fail create-null", and that case still
    // runs this destructor.
    if (p) p->Release();
  }
  // Hands out the pointer unchecked, so a test whose machine may give no object has to look at p
  // first.
  IDirect3D9* operator->() const { return p; }
};

TEST(Direct3DCreate, OnlyTheSdkVersionGivesAnObject) {
  UseMachine("");
  // Direct3DCreate9 has no HRESULT to return, so a null pointer is the only sign of a version
  // mismatch.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  EXPECT_EQ(Direct3DCreate9(0), nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  // The count is traced from here to the last line: creation gives 1, AddRef makes it 2 and
  // Release 1 again. The query for IUnknown adds one, so releasing through that pointer returns 1,
  // and the final Release reaches 0.
  EXPECT_EQ(d3d->AddRef(), 2u);
  EXPECT_EQ(d3d->Release(), 1u);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(d3d->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown->Release(), 1u);
  // The variable still holds the old address from the successful query, so the null check that
  // follows proves that a refused query clears the pointer.
  EXPECT_EQ(d3d->QueryInterface(IID_IDirect3DDevice9, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
  EXPECT_EQ(d3d->Release(), 0u);
}

TEST(DefaultMachine, OneAdapterOnTheHostDesktop) {
  D3D d3d("");
  ASSERT_NE(d3d.p, nullptr);
  ASSERT_EQ(d3d->GetAdapterCount(), 1u);

  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  const std::string description = id.Description;
  EXPECT_NE(description.find("software"), std::string::npos) << description;
  EXPECT_NE(description.find("thread"), std::string::npos) << description;
  EXPECT_LT(description.size(), 60u);  // it ends up in an 89-character status line

  // The expected values are read from the window layer instead of being written as numbers, so the
  // test follows whatever desktop that layer reports. With the 32-bit desktop of fake_win32.cpp
  // the format check expects X8R8G8B8.
  const velpin::win32::DesktopMode host = velpin::win32::GetDesktopMode();
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, host.width);
  EXPECT_EQ(mode.Height, host.height);
  EXPECT_EQ(mode.Format, host.bitsPerPixel == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);

  const UINT count = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  ASSERT_GT(count, 0u);
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);
  // Starts as 0 x 0, so the first mode passes the order check without a special case.
  D3DDISPLAYMODE previous{};
  bool desktopListed = false;
  for (UINT i = 0; i < count; ++i) {
    D3DDISPLAYMODE m;
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m), D3D_OK);
    EXPECT_EQ(m.Format, D3DFMT_X8R8G8B8);
    EXPECT_GE(m.Width, 640u);
    EXPECT_GE(m.Height, 480u);
    EXPECT_LE(m.Width, host.width);
    EXPECT_LE(m.Height, host.height);
    // Strictly ascending by width, then height: 800 x 600 may follow 640 x 480, but a repeated
    // size fails. The refresh rate is not compared, so the default machine has to list a size just
    // once.
    EXPECT_TRUE(m.Width > previous.Width || (m.Width == previous.Width && m.Height > previous.Height));
    desktopListed = desktopListed || (m.Width == host.width && m.Height == host.height);
    previous = m;
  }
  EXPECT_TRUE(desktopListed);
  D3DDISPLAYMODE m;
  // Valid indices run from 0 to count - 1, so count itself is the first one refused.
  EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, count, &m), D3DERR_INVALIDCALL);
}

TEST(DefaultMachine, HalAndRefCaps) {
  D3D d3d("");
  D3DCAPS9 hal, ref;
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &hal), D3D_OK);
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &ref), D3D_OK);
  EXPECT_EQ(hal.DeviceType, D3DDEVTYPE_HAL);
  EXPECT_EQ(ref.DeviceType, D3DDEVTYPE_REF);
  EXPECT_EQ(hal.AdapterOrdinal, 0u);
  EXPECT_EQ(hal.VertexShaderVersion, 0xFFFE0101u);
  EXPECT_EQ(ref.VertexShaderVersion, 0xFFFE0101u);
  // Comparing with the whole mask requires both bits; a test for non-zero would pass with one of
  // them. The reference device must have neither.
  EXPECT_EQ(hal.DevCaps & 0x110000u, 0x110000u);  // HWTRANSFORMANDLIGHT | PUREDEVICE
  EXPECT_EQ(ref.DevCaps & 0x110000u, 0u);
  EXPECT_EQ(hal.MaxTextureWidth, 4096u);
  EXPECT_EQ(hal.MaxTextureHeight, 4096u);
  EXPECT_EQ(hal.MaxVertexShaderConst, 256u);
  // These three are lower bounds, unlike the exact limits above, so a device may offer more
  // without breaking the test.
  EXPECT_GE(hal.MaxTextureBlendStages, 2u);
  EXPECT_GE(hal.MaxVertexIndex, 1089u);
  EXPECT_GE(hal.MaxPrimitiveCount, 2048u);
  // The refusals differ: a software device is a valid request that this machine cannot meet, while
  // adapter 1 of one adapter and a null output pointer are bad arguments. They come last because
  // they reuse hal, whose contents are no longer needed.
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_SW, &hal), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &hal), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, nullptr), D3DERR_INVALIDCALL);
}

TEST(DefaultMachine, FormatChecks) {
  D3D d3d("");
  const D3DFORMAT X8 = D3DFMT_X8R8G8B8;
  // Each initialiser makes its call, so all results exist before the loop compares them. EXPECT
  // lets a wrong row name itself through what and still checks the remaining rows.
  struct Case {
    const char* what;
    // D3DERR_NOTAVAILABLE marks a well-formed request that the machine does not support, such as 4
    // samples. D3DERR_INVALIDCALL marks an argument outside its range, such as 17 samples when the
    // enumeration ends at 16.
    HRESULT got, want;
  } cases[] = {
      {"fullscreen X8R8G8B8", d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, X8, X8, FALSE), D3D_OK},
      {"windowed A8R8G8B8", d3d->CheckDeviceType(0, D3DDEVTYPE_REF, X8, D3DFMT_A8R8G8B8, TRUE), D3D_OK},
      {"16-bit mode without a 16-bit desktop",
       d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3DERR_NOTAVAILABLE},
      {"palette display", d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_P8, D3DFMT_P8, FALSE), D3DERR_NOTAVAILABLE},
      {"second adapter", d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, X8, X8, FALSE), D3DERR_INVALIDCALL},
      {"D16", d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16), D3D_OK},
      {"D24S8", d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8), D3D_OK},
      {"D32", d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32), D3D_OK},
      {"colour as depth",
       d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, X8), D3DERR_NOTAVAILABLE},
      {"blending", d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X8, 0x80001, D3DRTYPE_SURFACE, X8), D3D_OK},
      {"A4R4G4B4 texture", d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X8, 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4), D3D_OK},
      {"DXT1 texture", d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3DERR_NOTAVAILABLE},
      {"cube texture", d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, X8, 0, D3DRTYPE_CUBETEXTURE, X8), D3DERR_NOTAVAILABLE},
      {"16-bit target with 32-bit depth", d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, X8, D3DFMT_R5G6B5, D3DFMT_D32), D3D_OK},
      {"depth match of a colour format",
       d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, X8, X8, X8), D3DERR_NOTAVAILABLE},
      {"no multisampling", d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, X8, TRUE, D3DMULTISAMPLE_NONE, nullptr), D3D_OK},
      {"4 samples", d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, X8, TRUE, D3DMULTISAMPLE_4_SAMPLES, nullptr),
       D3DERR_NOTAVAILABLE},
      {"17 samples", d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, X8, TRUE, static_cast<D3DMULTISAMPLE_TYPE>(17), nullptr),
       D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// ReadFromTheEnvironment uses this text too and repeats its sizes, rates and mode counts in the
// expected output, so an edit here affects both tests. The adapter names cover both accepted
// spellings, quoted and bare.
constexpr const char* kTwoAdapters = R"(# two adapters, a 16-bit desktop, no HAL
adapter "First test adapter"
  vendor 0x1234
  deviceid 0x5678
  desktop 1024 768 75 R5G6B5
  mode 640 480 60 75
  mode 800 600 60
  hal absent
adapter Second adapter
  desktop 800 600 60 X8R8G8B8
  hal tnl=off pure=off vs=none maxtexture=256
)";

TEST(MachineFile, TwoAdaptersSixteenBitDesktopNoHal) {
  D3D d3d(kTwoAdapters);
  ASSERT_EQ(d3d->GetAdapterCount(), 2u);

  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_STREQ(id.Description, "First test adapter");
  EXPECT_EQ(id.VendorId, 0x1234u);
  EXPECT_EQ(id.DeviceId, 0x5678u);
  ASSERT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
  EXPECT_STREQ(id.Description, "Second adapter");

  D3DDISPLAYMODE m;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &m), D3D_OK);
  EXPECT_EQ(m.Width, 1024u);
  EXPECT_EQ(m.Height, 768u);
  EXPECT_EQ(m.RefreshRate, 75u);
  EXPECT_EQ(m.Format, D3DFMT_R5G6B5);

  // The listed modes in order, the same size once per refresh rate.
  ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 3u);
  // The line "mode 640 480 60 75" gives the first two rows and "mode 800 600 60" the third. The
  // desktop's own 1024 x 768 at 75 Hz is not added to a list given by mode lines.
  const UINT want[3][3] = {{640, 480, 60}, {640, 480, 75}, {800, 600, 60}};
  for (UINT i = 0; i < 3; ++i) {
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m), D3D_OK);
    EXPECT_EQ(m.Width, want[i][0]);
    EXPECT_EQ(m.Height, want[i][1]);
    EXPECT_EQ(m.RefreshRate, want[i][2]);
  }
  // A 16-bit desktop does not bring 16-bit modes with it; the mode lines count under X8R8G8B8
  // alone.
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);
  // Second adapter: no mode lines, so the common sizes up to its desktop.
  EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 2u);

  D3DCAPS9 caps;
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_R5G6B5, D3DFMT_R5G6B5, TRUE), D3D_OK);
  // Fullscreen is judged apart from the desktop: X8R8G8B8, the format the modes are listed in, is
  // accepted although the desktop is R5G6B5.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3D_OK);
  ASSERT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
  // These values come from the adapter's hal line: tnl=off and pure=off clear the two bits,
  // vs=none gives version 0 and maxtexture=256 the width limit.
  EXPECT_EQ(caps.DevCaps & 0x110000u, 0u);
  EXPECT_EQ(caps.VertexShaderVersion, 0u);
  EXPECT_EQ(caps.MaxTextureWidth, 256u);
  EXPECT_EQ(caps.AdapterOrdinal, 1u);

  // HAL without transform and lighting takes only software vertex processing.
  D3DPRESENT_PARAMETERS pp = Windowed(32, 32);
  IDirect3DDevice9* dev = nullptr;
  EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(dev, nullptr);
  ASSERT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
  IDirect3DTexture9* tex = nullptr;
  // 512 exceeds maxtexture=256, so the described limit is enforced by the device and not just
  // reported in the caps.
  EXPECT_EQ(dev->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3DERR_INVALIDCALL);
  // Reaching 0 also shows that the refused texture left no reference on the device.
  EXPECT_EQ(dev->Release(), 0u);
  // CreateDevice may write into the parameters, as the BackBufferFormat check below shows, so each
  // new device starts from a fresh set.
  pp = Windowed(32, 32);
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
            D3DERR_NOTAVAILABLE);
  // The windowed back buffer takes the 16-bit desktop's format.
  pp = Windowed(32, 32);
  pp.BackBufferFormat = D3DFMT_UNKNOWN;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(dev->Release(), 0u);
}

TEST(MachineFile, InjectedCreationFailures) {
  {
    // The injected failure hits HAL devices alone: the object itself is created, and a REF device
    // from it still works.
    D3D d3d("adapter A\nfail hal-create\n");
    D3DPRESENT_PARAMETERS pp = Windowed(32, 32);
    // A non-null start value that is never dereferenced. Starting from null, the check below would
    // pass even if the failing call left dev untouched.
    IDirect3DDevice9* dev = reinterpret_cast<IDirect3DDevice9*>(1);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(dev, nullptr);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev),
              D3D_OK);
    EXPECT_EQ(dev->Release(), 0u);
  }
  // The block above has already released the first object before this one installs another
  // description.
  D3D nothing("adapter A\nfail create-null\n");
  EXPECT_EQ(nothing.p, nullptr);
}

TEST(MachineFile, ErrorsNameTheLine) {
  // Lines count from 1 and blank ones are included: the P8 desktop follows an empty line and is
  // reported at 3.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "test.machine(1): error: no adapter"},
      {"vendor 1\n", "test.machine(1): error: 'vendor' before the first 'adapter' line"},
      {"adapter A\n\n  desktop 800 600 60 P8\n", "test.machine(3): error: desktop format"},
      {"adapter A\nmode 640 480\n", "test.machine(2): error: 'mode' takes"},
      {"adapter A\nmode 640 480 60 60\n", "test.machine(2): error: mode 640 x 480 at 60 Hz listed twice"},
      {"adapter A\nmode 0 480 60\n", "test.machine(2): error: width 0 is out of range"},
      {"adapter A\nmode 640 4x0 60\n", "test.machine(2): error: '4x0' is not a number"},
      {"adapter A\nhal tnl=maybe\n", "test.machine(2): error: expected on or off"},
      {"adapter A\nhal tnl=off pure=on\n", "test.machine(2): error: a pure device needs"},
      {"adapter A\nref colour=blue\n", "test.machine(2): error: unknown device setting 'colour'"},
      {"adapter A\nfail lost 5 3\n", "test.machine(2): error: resettable frame 3 is out of range"},
      {"adapter A\nfail sometimes\n", "test.machine(2): error: unknown failure"},
      {"adapter A # comment\nhello\n", "test.machine(2): error: unknown keyword 'hello'"},
  };
  for (const Case& c : cases) {
    velpin::d3d9::Machine m;
    std::string error;
    EXPECT_FALSE(velpin::d3d9::ParseMachine(c.text, "test.machine", &m, &error)) << c.text;
    // Searching backwards from position 0 can match only at the start, so message is a required
    // prefix and the real text may continue after it.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << "got: " << error;
  }
}

// The environment path, as a program sees it, in a child process.
struct ProbeResult {
  // The raw wait status from pclose, not the exit code: take it apart with WIFEXITED and
  // WEXITSTATUS. It stays -1 if the command could not be started.
  int status;
  std::string output;
};

ProbeResult RunProbeOn(const std::string& path) {
  // The assignment in front of the command sets the variable for the child alone and leaves the
  // test's own environment unchanged. D3D9_MACHINE_PROBE has to expand to a string literal to join
  // its neighbours, and 2>&1 brings error messages into the captured output.
  const std::string command = "VELPIN_MACHINE='" + path + "' '" D3D9_MACHINE_PROBE "' 2>&1";
  ProbeResult r{-1, {}};
  if (FILE* p = ::popen(command.c_str(), "r")) {
    // Not a limit on line length: fgets delivers a longer line in pieces, which are appended in
    // turn.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) r.output += buffer;
    // Waits for the child to end, so RunProbe can delete the file afterwards.
    r.status = ::pclose(p);
  }
  return r;
}

ProbeResult RunProbe(const std::string& machineText) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("d3d9_probe_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "machine.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the probe opens it. Writing a std::string in binary mode keeps embedded NUL bytes
  // and line ends as they are.
  std::ofstream(file, std::ios::binary) << machineText;
  ProbeResult r = RunProbeOn(file.string());
  std::filesystem::remove_all(dir);
  return r;
}

TEST(MachineFile, ReadFromTheEnvironment) {
  ProbeResult ok = RunProbe(kTwoAdapters);
  EXPECT_EQ(ok.status, 0) << ok.output;
  // The fmt numbers are D3DFORMAT values: 23 is R5G6B5 and 22 is X8R8G8B8, matching the two
  // desktop lines.
  EXPECT_EQ(ok.output,
            "adapters 2\n"
            "First test adapter|1024x768@75 fmt 23|modes 3|hal 0\n"
            "Second adapter|800x600@60 fmt 22|modes 2|hal 1\n");

  ProbeResult bad = RunProbe("adapter A\nmode 640 480 sixty\n");
  EXPECT_NE(bad.status, 0);
  // Searched for anywhere, because the temporary folder's path precedes the file name.
  EXPECT_NE(bad.output.find("machine.txt(2): error: 'sixty' is not a number"), std::string::npos) << bad.output;
  EXPECT_EQ(bad.output.find("adapters"), std::string::npos) << "the program must stop before using the machine";
}

// What is not a readable description file, and lines with bytes that have no
// place in one: one line (odd bytes written as \xHH) and exit code 2.
TEST(MachineFile, FilesThatAreNoDescriptionStopTheProgram) {
  const auto dir = std::filesystem::temp_directory_path() / ("d3d9_probe_dir_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would wait forever.
  // A probe that opened it before checking the file type would hang this test; /dev/zero similarly
  // has no end to read to.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::pair<std::string, std::string> files[] = {
      {dir.string(), dir.string() + "(0): error: cannot read the machine description: a folder, not a file"},
      {fifo, fifo + "(0): error: cannot read the machine description: not a regular file (a device, FIFO or socket)"},
      {"/dev/zero", "/dev/zero(0): error: cannot read the machine description: not a regular file"},
  };
  for (const auto& [path, line] : files) {
    ProbeResult r = RunProbeOn(path);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED comes first and also
    // rules out death by a signal.
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2) << r.status;
    EXPECT_EQ(r.output.rfind(line, 0), 0u) << r.output;
    // Exactly one line break means that nothing follows the error, neither a second message nor
    // the adapter list.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
  std::filesystem::remove_all(dir);

  // The explicit length carries the text past the NUL, where construction from a plain C string
  // would stop. The first line takes 10 bytes, "driver x" 8, the NUL and the y one each, which
  // makes 20, so the last line has no line break.
  ProbeResult nul = RunProbe(std::string("adapter A\ndriver x\0y\n", 20));
  EXPECT_TRUE(WIFEXITED(nul.status) && WEXITSTATUS(nul.status) == 2);
  EXPECT_NE(nul.output.find("machine.txt(2): error: NUL byte in the line\n"), std::string::npos) << nul.output;
  // C3 A9 is one letter in UTF-8, yet the message must escape its two bytes separately, just like
  // the control character before them.
  ProbeResult bell = RunProbe("adapter A\nhal tnl=\x07\xC3\xA9\n");
  EXPECT_TRUE(WIFEXITED(bell.status) && WEXITSTATUS(bell.status) == 2);
  EXPECT_NE(bell.output.find("machine.txt(2): error: expected on or off, found '\\x07\\xC3\\xA9'\n"), std::string::npos)
      << bell.output;
}

}  // namespace
