// Whole frames through the device, as a program draws them: the quad scene
// (Clear of colour and depth, a turning quad through a four-instruction
// vs_1_1 shader, two lines of text through the framework's atlas font,
// Present into a headless window). Frames/s and processor time per frame for
// each size and thread count, the machine's memset bandwidth measured in the
// same run, and each frame figure as a share of the colour-plus-depth
// ceiling (the time two memsets of the frame's colour and depth take). Each
// figure is the fastest of five stretches of frames, so that other work on
// the machine disturbs it less; a stretch is made of whole turns of the quad
// (kFramesPerTurn frames each), so that every stretch draws the same pixels
// whatever the frame rate.
//
//   frame_bench [--seconds S] [--threads 1,2,4,8,15,0] [--sizes 800x620,1600x1240]
//               [--text-only]
//
// --text-only draws the two lines of text alone, without Present, and ends
// each frame with a Clear of one far pixel, so that a device that records
// draws has drawn them.
// Thread count 0 is the default the device picks. Only the public device
// interface and the pool's SetThreadCount are used, so the same source builds
// against older versions of the device (bench/compare.sh does that).
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include "atlas_font.h"
#include "d3d9/pipeline/thread_pool.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace pl = velpin::d3d9::pipeline;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Bytes per second of memset into two buffers of `bytes` each (colour and
// depth), with `threads` threads writing disjoint slices at once. The
// threads are started once and meet at a barrier around every pass, so that
// starting them is not measured.
double MemsetBandwidth(std::size_t bytes, int threads) {
  std::vector<unsigned char> a(bytes, 1), b(bytes, 1);
  constexpr int kPasses = 30;
  std::barrier sync(threads);
  double best = 1e30;
  auto worker = [&](int k) {
    const std::size_t lo = bytes * k / threads, hi = bytes * (k + 1) / threads;
    for (int pass = 0; pass <= kPasses; ++pass) {
      sync.arrive_and_wait();
      const double t0 = Now();
      std::memset(a.data() + lo, pass & 0x7F, hi - lo);
      std::memset(b.data() + lo, pass & 0x7F, hi - lo);
      sync.arrive_and_wait();
      if (k == 0 && pass > 0) best = std::min(best, Now() - t0);  // pass 0 touches the pages
    }
  };
  std::vector<std::thread> team;
  for (int k = 1; k < threads; ++k) team.emplace_back(worker, k);
  worker(0);
  for (auto& t : team) t.join();
  volatile unsigned char sink = a[bytes / 2] ^ b[bytes / 3];
  (void)sink;
  return 2.0 * static_cast<double>(bytes) / best;
}

const char kShaderSource[] =
    "vs_1_1\n"
    "dcl_position v0\n"
    "mov r0, v0\n"
    "m4x4 r1, v0, c4\n"
    "mov oPos, r1\n"
    "mov oD0, c8\n";

// The quad turns once in this many frames: how many pixels it covers changes
// with the angle, so stretches of whole turns are what compare.
constexpr int kFramesPerTurn = 60;

struct Scene {
  HWND hwnd = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DVertexShader9* shader = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  CAtlasFont* font = nullptr;
  UINT width = 0, height = 0;
  float angle = 0.0f;
  int frame = 0;

  bool Open(UINT w, UINT h) {
    width = w;
    height = h;
    hwnd = CreateWindowExA(0, "FrameBench", "frame bench", WS_OVERLAPPEDWINDOW, 0, 0, static_cast<int>(w),
                           static_cast<int>(h), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!hwnd) return false;
    ShowWindow(hwnd, SW_SHOW);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = hwnd;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev))) return false;
    ID3DXBuffer* code = nullptr;
    if (FAILED(D3DXAssembleShader(kShaderSource, sizeof kShaderSource - 1, nullptr, nullptr, 0, &code, nullptr)))
      return false;
    const HRESULT made = dev->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    code->Release();
    if (FAILED(made)) return false;
    const float quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    void* p = nullptr;
    if (FAILED(dev->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr)) ||
        FAILED(vb->Lock(0, 0, &p, 0)))
      return false;
    std::memcpy(p, quad, sizeof quad);
    vb->Unlock();
    if (FAILED(dev->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr)) ||
        FAILED(ib->Lock(0, 0, &p, 0)))
      return false;
    std::memcpy(p, indices, sizeof indices);
    ib->Unlock();
    font = new CAtlasFont("Arial", 12, FontStyleBold);
    if (FAILED(font->BindDevice(dev)) || FAILED(font->AcquireDrawResources())) return false;
    const float colour[4] = {0, 1, 0, 0};
    dev->SetVertexShaderConstantF(8, colour, 1);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    return true;
  }

  void Close() {
    if (font) {
      font->ReleaseDrawResources();
      font->UnbindDevice();
      delete font;
    }
    if (ib) ib->Release();
    if (vb) vb->Release();
    if (shader) shader->Release();
    if (dev) dev->Release();
    if (d3d) d3d->Release();
    if (hwnd) DestroyWindow(hwnd);
    *this = Scene{};
  }

  void Text() {
    char line[96];
    std::snprintf(line, sizeof line, "%.2f fps (%ux%u), X8R8G8B8 (D24S8)", 1000.0 + angle, width, height);
    font->DrawScreenText(2, 0, 0xFFFFFF00, line, 0);
    font->DrawScreenText(2, 20, 0xFFFFFF00, "HAL (hw vp): software device", 0);
  }

  void Frame(bool textOnly) {
    frame = (frame + 1) % kFramesPerTurn;
    angle = 6.2831853f * static_cast<float>(frame) / kFramesPerTurn;
    if (!textOnly) dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000080, 1.0f, 0);
    dev->BeginScene();
    if (!textOnly) {
      // Transposed world (turn about y) x view (eye at z = -4) x a perspective projection.
      const float c = std::cos(angle), s = std::sin(angle);
      const float aspect = static_cast<float>(width) / static_cast<float>(height);
      const float yScale = 1.0f / std::tan(0.3927f), xScale = yScale / aspect, zf = 100.0f / 99.0f;
      const float m[4][4] = {{c * xScale, 0, s * xScale, 0},
                             {0, yScale, 0, 0},
                             {-s * zf, 0, c * zf, 4 * zf - zf},
                             {-s, 0, c, 4}};
      dev->SetVertexShaderConstantF(4, &m[0][0], 4);
      dev->SetStreamSource(0, vb, 0, 12);
      dev->SetFVF(D3DFVF_XYZ);
      dev->SetVertexShader(shader);
      dev->SetIndices(ib);
      dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    }
    Text();
    dev->EndScene();
    if (!textOnly) {
      dev->Present(nullptr, nullptr, nullptr, nullptr);
    } else {
      // A device that records draws draws them when a Clear touches their
      // target: one pixel far from the text.
      const D3DRECT corner = {static_cast<LONG>(width) - 1, static_cast<LONG>(height) - 1, static_cast<LONG>(width),
                              static_cast<LONG>(height)};
      dev->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF000080, 1.0f, 0);
    }
  }
};

struct Result {
  double fps = 0, cpuPerFrame = 0, wallPerFrame = 0;
};

// The machine may be shared: the frames run in five stretches of whole turns
// and the fastest stretch counts (its wall and its processor time).
Result Measure(Scene& scene, double seconds, bool textOnly) {
  for (int i = 0; i < kFramesPerTurn; ++i) scene.Frame(textOnly);  // warm the caches and the workers
  Result best;
  best.wallPerFrame = 1e30;
  for (int stretch = 0; stretch < 5; ++stretch) {
    int frames = 0;
    const double t0 = Now(), c0 = CpuNow();
    double t = t0;
    while (t - t0 < seconds / 5) {
      for (int i = 0; i < kFramesPerTurn; ++i) scene.Frame(textOnly);
      frames += kFramesPerTurn;
      t = Now();
    }
    const double wall = (t - t0) / frames;
    if (wall < best.wallPerFrame) {
      best.wallPerFrame = wall;
      best.fps = 1.0 / wall;
      best.cpuPerFrame = (CpuNow() - c0) / frames;
    }
  }
  return best;
}

std::vector<std::string> Split(const char* s) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = s; *p; ++p) {
    if (*p == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("VELPIN_BACKEND", "headless", 0);
  double seconds = 0.6;
  std::vector<int> threads = {1, 2, 4, 8, 15, 0};
  std::vector<std::pair<UINT, UINT>> sizes = {{800, 620}, {1600, 1240}};
  bool textOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--threads" && i + 1 < argc) {
      threads.clear();
      for (const auto& t : Split(argv[++i])) threads.push_back(std::atoi(t.c_str()));
    } else if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      for (const auto& s : Split(argv[++i])) {
        unsigned w = 0, h = 0;
        if (std::sscanf(s.c_str(), "%ux%u", &w, &h) == 2 && w > 0 && h > 0) sizes.emplace_back(w, h);
      }
    } else if (a == "--text-only") {
      textOnly = true;
    } else {
      std::fprintf(stderr, "frame_bench: unknown argument '%s'\n", argv[i]);
      return 2;
    }
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "FrameBench";
  if (!RegisterClassA(&wc)) return 1;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  for (auto [w, h] : sizes) {
    const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
    const double bw1 = MemsetBandwidth(bytes, 1), bwAll = MemsetBandwidth(bytes, cores);
    const double ceil1 = bw1 / (2.0 * bytes), ceilAll = bwAll / (2.0 * bytes);
    std::printf("memset %ux%u: %.1f GB/s one thread (ceiling %.0f frames/s), %.1f GB/s %d threads (ceiling %.0f frames/s)\n",
                w, h, bw1 * 1e-9, ceil1, bwAll * 1e-9, cores, ceilAll);
    Scene scene;
    if (!scene.Open(w, h)) {
      std::fprintf(stderr, "frame_bench: cannot set up the scene at %ux%u\n", w, h);
      return 1;
    }
    for (int t : threads) {
      pl::SetThreadCount(t);
      const int used = pl::ThreadCount();
      const Result r = Measure(scene, seconds, textOnly);
      std::printf("frame %s %ux%u threads %d%s: %.1f frames/s, %.3f ms wall, %.3f ms cpu (%.2fx wall), "
                  "%.1f%% of the one-thread ceiling, %.1f%% of the all-threads ceiling\n",
                  textOnly ? "text" : "quad", w, h, used, t == 0 ? " (default)" : "", r.fps, r.wallPerFrame * 1e3,
                  r.cpuPerFrame * 1e3, r.cpuPerFrame / r.wallPerFrame, 100.0 * r.fps / ceil1, 100.0 * r.fps / ceilAll);
      std::fflush(stdout);
    }
    pl::SetThreadCount(0);
    scene.Close();
  }
  return 0;
}
