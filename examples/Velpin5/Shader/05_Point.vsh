// Shader\05_Point.vsh - the vertex shader of Velpin5: the textured patch lit
// by a point light that the arrow keys and Home/End move.
//
// Velpin5 assembles this file whenever it creates its device and saves the
// tokens as Shader\05_Point.bin. Edit it and restart the program to see the
// change.
//
// Constant registers the program fills:
//   c0 to c3    world x view x projection, transposed (one column a register)
//   c8 to c10   the first three rows of the inverse of the world matrix
//   c12         the light's position in the world (x, y, z), first (0, 0, -1);
//               w is how fast it fades with distance (0.4, see "attenuation")
//   c13         the eye point in the world (x, y, z, 1)
//   c14         (0, 10, 25, 50): .z is the specular exponent; try .y or .w
//   c15         the material colour: the patch's own colour where no light
//               reaches it (the C key cycles three of them)
//   c16         the diffuse colour of the light on the material (0.9, 0.9, 0.9, 1)
//   c17         attenuation terms (constant, linear, quadratic, unused):
//               (1, 0, 0, 0)
//   c18 to c21  the world matrix, its rows as stored
//
// Outputs: oD0, the diffuse colour, which texture stage 0 multiplies by the
// texture; oD1, the specular colour, which the device adds after the texture
// (D3DRS_SPECULARENABLE), so highlights stay white on a dark texture.

vs_1_1

dcl_position v0                 // position in the patch's own space (w = 1)
dcl_normal v1                   // unit normal in the patch's own space
dcl_texcoord v2                 // texture coordinates u, v

// The position in clip space: v0 x (world x view x projection).
m4x4 oPos, v0, c0

// The position in the world, p = v0 x world. With row vectors the product
// is the sum of the matrix rows weighted by the vector's components.
mul r0, v0.x, c18
mad r0, v0.y, c19, r0
mad r0, v0.z, c20, r0
add r0, r0, c21                 // v0.w is 1: the translation row

// The normal in the world. Normals turn with the inverse transpose of the
// world matrix, so that they stay at right angles to a surface that is
// stretched. Component j of n x transpose(inverse) is the dot product of n
// with row j of the inverse: exactly what m3x3 does with c8 to c10.
m3x3 r1.xyz, v1, c8
dp3 r1.w, r1, r1                // a stretching world would change its
rsq r1.w, r1.w                  // length: make it a unit vector again
mul r1.xyz, r1, r1.w

// The direction to the light, L, and the light's distance d.
add r2.xyz, c12, -r0            // light - vertex
dp3 r2.w, r2, r2                // d * d
rsq r3.w, r2.w                  // 1 / d
mul r2.xyz, r2, r3.w            // L as a unit vector

// Attenuation: 1 / (a0 + a1 * d + a2 * d * d). dst builds (1, d, d * d, 1 / d)
// from d * d and 1 / d. The terms are c17's; the light's own w (c12.w) adds
// to the quadratic term, so this light fades although c17 alone asks for no
// fading at all.
dst r4, r2.w, r3.w
mov r5.xyz, c17
mov r6.x, c12.w
add r5.z, r5.z, r6.x
dp3 r4.x, r4, r5
rcp r4.x, r4.x                  // r4.x = attenuation

// The direction to the eye, V, and the half-way vector H between L and V.
// The highlight is brightest where the normal points along H.
add r7.xyz, c13, -r0
dp3 r7.w, r7, r7
rsq r7.w, r7.w
mul r7.xyz, r7, r7.w
add r8.xyz, r2, r7
dp3 r8.w, r8, r8
rsq r8.w, r8.w
mul r8.xyz, r8, r8.w

// lit takes N.L in x, N.H in y and the exponent in w and gives
// (1, max(N.L, 0), (N.H) ^ exponent where both N.L > 0 and N.H > 0 else 0, 1):
// no highlight on a side the light does not reach.
dp3 r9.x, r1, r2
dp3 r9.y, r1, r8
mov r9.zw, c14.z
lit r10, r9

// Diffuse: the material's own colour plus the light's diffuse colour times
// N.L times the attenuation; only the light's part fades with distance, the
// material's own colour does not. Colours above 1 are cut to 1 by the device.
mul r11.x, r10.y, r4.x
mul r11, c16, r11.x
add oD0, r11, c15

// Specular: white, as strong as the highlight term and the attenuation say.
mul oD1, r10.z, r4.x

// The texture coordinates pass through unchanged.
mov oT0.xy, v2
