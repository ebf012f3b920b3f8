// Shader\specular.vsh - the vertex shader of Velpin4: the textured patch
// lit by a fixed light with a specular highlight.
//
// Velpin4 assembles this file whenever it creates its device and saves the
// tokens as Shader\specular.bin. Edit it and restart the program to see the
// change.
//
// Constant registers the program fills:
//   c0 to c3    world x view x projection, transposed (one column a register)
//   c8 to c10   the first three rows of the inverse of the world matrix
//   c11         the direction the light shines in, in the world (0, 0, 1, 0):
//               from the eye's side into the screen
//   c12         the eye point in the world (x, y, z, 1)
//   c13         (0, 10, 25, 50): .z is the specular exponent; try .y or .w
//   c14         the material colour: the patch's own colour where no light
//               reaches it (the C key cycles three of them)
//   c15         the diffuse colour of the light on the material (0.9, 0.9, 0.9, 1)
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

// The normal in the world. Normals turn with the inverse transpose of the
// world matrix, so that they stay at right angles to a surface that is
// stretched. Component j of n x transpose(inverse) is the dot product of n
// with row j of the inverse: exactly what m3x3 does with c8 to c10.
m3x3 r1.xyz, v1, c8
dp3 r1.w, r1, r1                // a stretching world would change its
rsq r1.w, r1.w                  // length: make it a unit vector again
mul r1.xyz, r1, r1.w

// L, the direction towards the light: the opposite of the direction it
// shines in.
mov r2.xyz, -c11
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w

// V, the direction towards the eye. This shader gets no world matrix, so it
// cannot tell where a vertex is in the world; it takes the direction from
// the scene's centre (the origin) to the eye for every vertex, as if the eye
// were far away. The highlight then moves as the patch turns, not as the eye
// comes closer. (Velpin5's shader gets the world matrix and does it per
// vertex.)
mov r3.xyz, c12
dp3 r3.w, r3, r3
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w

// H, the half-way vector between L and V: the highlight is brightest where
// the normal points along it.
add r4.xyz, r2, r3
dp3 r4.w, r4, r4
rsq r4.w, r4.w
mul r4.xyz, r4, r4.w

// lit takes N.L in x, N.H in y and the exponent in w and gives
// (1, max(N.L, 0), (N.H) ^ exponent where both N.L > 0 and N.H > 0 else 0, 1):
// no highlight on a side the light does not reach.
dp3 r5.x, r1, r2
dp3 r5.y, r1, r4
mov r5.zw, c13.z
lit r6, r5

// Diffuse: the material's own colour plus the light's diffuse colour times
// N.L. Colours above 1 are cut to 1 by the device.
mul r7, c15, r6.y
add oD0, r7, c14

// Specular: white, as strong as the highlight term says.
mov oD1, r6.z

// The texture coordinates pass through unchanged.
mov oT0.xy, v2
