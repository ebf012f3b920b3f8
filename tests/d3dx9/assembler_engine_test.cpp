// What the assembler writes, the device's shader decoder must accept: the
// kind of programs learners write, with and without debug comments.
#include <d3dx9shader.h>
#include <gtest/gtest.h>

#include "d3d9/pipeline/shader_program.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kPrograms[] = {
    // Diffuse lighting with the inverse-world rows.
    "vs_1_1\ndcl_position v0\ndcl_normal v3\nm4x4 oPos, v0, c0\nm3x3 r0, v3, c4\ndp3 r0.w, r0, r0\nrsq r0.w, r0.w\n"
    "mul r0, r0, r0.w\ndp3 r1.x, r0, c11\nmax r1.x, r1.x, c14.x\nmul oD0, r1.x, c14.y\n",
    // Specular with lit, texture coordinates, both colours.
    "vs.1.1\ndcl_position v0\ndcl_normal v1\ndcl_texcoord v2\ndef c20, 0, 0.5, 1, 2\nm4x4 oPos, v0, c0\n"
    "m3x3 r0.xyz, v1, c8\nm4x4 r1, v0, c18\nsub r2, c13, r1\ndp3 r2.w, r2, r2\nrsq r2.w, r2.w\nmul r2, r2, r2.w\n"
    "add r3, r2, c12\ndp3 r3.w, r3, r3\nrsq r3.w, r3.w\nmul r3, r3, r3.w\ndp3 r4.x, r0, c12\ndp3 r4.y, r0, r3\n"
    "mov r4.w, c14.y\nlit r5, r4\nmul oD0, r5.y, c15\nmul oD1, r5.z, c16\nmov oT0.xy, v2\n",
    // Point-light attenuation with dst, rcp and mad; fog and point size.
    "vs_1_1\ndcl_position v0\nm4x4 r0, v0, c0\nmov oPos, r0\nsub r1, c12, v0\ndp3 r1.w, r1, r1\nrsq r2.y, r1.w\n"
    "mov r2.w, r2.y\nmov r1.yz, r1.w\ndst r3, r1, r2\ndp3 r3.x, r3, c17\nrcp r4.x, r3.x\nmul r5, r4.x, c15\nadd oD0, r5, c16\n"
    "mov oFog.x, r4.x\nmov oPts.x, c17.x\n",
    // Relative addressing, exp/log forms, frc, sge/slt, every matrix macro.
    "vs_1_1\ndcl_position v0\ndcl_blendindices v1\nmov a0.x, v1.x\nm4x4 oPos, v0, c[a0.x + 10]\n"
    "expp r0, v1.y\nlogp r1, v1.z\nexp r2.x, v1.w\nlog r2.y, v1.x\nfrc r3.xy, v1\nsge r4, v1, c0\nslt r5, v1, c0\n"
    "m4x3 r6, v0, c4\nm3x4 r7, v0, c4\nm3x2 r8, v0, c4\nmin r9.xyz, r6, r7\nadd oT0.xyz, r9, r8.xyxy\nmov oT1, -c[a0.x].wzyx\nnop\n",
};

TEST(AssemblerAndEngine, AssembledProgramsAreAccepted) {
  for (const char* src : kPrograms)
    for (DWORD flags : {0u, static_cast<unsigned>(D3DXSHADER_DEBUG)}) {
      ID3DXBuffer* code = nullptr;
      ID3DXBuffer* errors = nullptr;
      HRESULT hr = D3DXAssembleShader(src, static_cast<UINT>(std::strlen(src)), nullptr, nullptr, flags, &code, &errors);
      ASSERT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "") << "\n" << src;
      std::vector<DWORD> tokens(code->GetBufferSize() / 4);
      std::memcpy(tokens.data(), code->GetBufferPointer(), code->GetBufferSize());
      code->Release();
      std::shared_ptr<const velpin::d3d9::pipeline::ShaderProgram> program;
      std::string reason;
      EXPECT_EQ(velpin::d3d9::pipeline::CompileVertexShader(std::span<const DWORD>(tokens), &program, &reason, 256), S_OK)
          << reason << "\n" << src;
    }
}

}  // namespace
