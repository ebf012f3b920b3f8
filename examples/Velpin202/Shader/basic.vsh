// Shader\basic.vsh - the vertex shader of Velpin202.
//
// The debug build assembles this file at every start and device reset and
// saves the result as Shader\basic.bin: the assembler's 32-bit tokens, no
// header. The release build never reads this text; it loads basic.bin and
// gives the tokens to the device as they are. Edit this file, run the debug
// build once, and the release build picks the change up.
//
// Constant registers the program fills:
//   c4 to c7  world x view x projection, transposed (one column a register)
//   c8        the colour (0, 1, 0, 0): green

vs_1_1                  // version 1.1: the first token of basic.bin, 0xFFFE0101

dcl_position v0         // v0 receives the corner's position

m4x4 r0, v0, c4         // r0 = v0 x (world x view x projection): the
                        // corner in clip space (Velpin201 writes oPos at once)

mov  oPos, r0           // the output position

mov  oD0, c8            // the output colour, the same for every corner
