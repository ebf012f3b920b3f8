// Vertex fetch (declarations and FVF-derived layouts), the vs_1_1 engine run
// over a range of vertices, the fixed-function transform and lighting, and
// the pretransformed bypass. Produces the ClipVertex array the rasteriser
// assembles primitives from.
#pragma once

#include "d3d9/pipeline/raster_types.h"
#include "d3d9/pipeline/shader_program.h"

#include <span>
#include <vector>

namespace velpin::d3d9::pipeline {

constexpr int kMaxStreams = 16;

struct VertexElement {
  std::uint32_t stream = 0, offset = 0, type = 0, usage = 0, usageIndex = 0;
};

enum : std::uint32_t { kUsagePosition = 0, kUsageNormal = 3, kUsagePSize = 4, kUsageTexcoord = 5, kUsagePositionT = 9, kUsageColor = 10 };
enum : std::uint32_t { kLightPoint = 1, kLightSpot = 2, kLightDirectional = 3 };
enum : std::uint32_t { kMcsMaterial = 0, kMcsColor1 = 1, kMcsColor2 = 2 };

// One stream as a draw sees it: `data` already advanced by the stream offset,
// `size` the bytes from there to the end of the buffer.
struct StreamData {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint32_t stride = 0;
};

struct Material {
  float diffuse[4] = {}, ambient[4] = {}, specular[4] = {}, emissive[4] = {};
  float power = 0.0f;
};

struct Light {
  std::uint32_t type = kLightDirectional;
  float diffuse[4] = {1, 1, 1, 0}, specular[4] = {}, ambient[4] = {};
  float position[3] = {}, direction[3] = {0, 0, 1};
  float range = 0, falloff = 0, attenuation0 = 0, attenuation1 = 0, attenuation2 = 0, theta = 0, phi = 0;
};

struct FixedFunctionState {
  float world[4][4], view[4][4], projection[4][4];  // row vectors: v * M
  bool lighting = true;
  bool colorVertex = true;
  bool localViewer = true;
  bool normalizeNormals = false;
  std::uint32_t diffuseSource = kMcsColor1, specularSource = kMcsColor2, ambientSource = kMcsMaterial,
                emissiveSource = kMcsMaterial;
  DWORD ambient = 0;  // D3DRS_AMBIENT
  Material material;
  std::vector<Light> lights;  // the enabled ones
};

struct VertexJob {
  std::span<const VertexElement> layout;
  StreamData streams[kMaxStreams];
  bool pretransformed = false;        // the layout has POSITIONT: no vertex processing
  const ShaderProgram* shader = nullptr;  // null: fixed function
  const float (*constants)[4] = nullptr;  // device constants (the program's defs are laid over them here)
  int constantCount = 0;
  float pointSize = 1.0f;
  const FixedFunctionState* fixed = nullptr;
  std::uint32_t first = 0;  // vertex index of out[0]
};

// How many vertices, from index 0, every element of the layout can be read for.
std::uint64_t ReadableVertexCount(std::span<const VertexElement> layout, const StreamData* streams);

// Fills out[i] for vertex job.first + i. The caller has checked that these
// vertices are readable. `reference` selects the one-vertex-at-a-time engine
// (REF); otherwise the SoA engine runs, on the worker threads when asked.
void ProcessVertices(const VertexJob& job, std::span<ClipVertex> out, bool reference, bool multithreaded);

// Decodes one element of a D3DDECLTYPE into (x, y, z, w), the missing
// components filled from (0, 0, 0, 1). Returns false for unknown types.
bool DecodeElement(std::uint32_t type, const std::uint8_t* p, float out[4]);
std::uint32_t ElementSize(std::uint32_t type);

}  // namespace velpin::d3d9::pipeline
