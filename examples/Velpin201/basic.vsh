; basic.vsh - the vertex shader of Velpin201, read and assembled by the
; program at every start and every device reset (resize the window to see
; an edit take effect).
;
; What the program puts in the constant registers before drawing:
;   c4 to c7  world x view x projection, transposed: one matrix column per
;             register, which is what m4x4 wants
;   c8        the colour of the quad as red, green, blue, alpha: (0, 1, 0, 0)
;
; The shader runs once for every corner of the quad.

vs_1_1                  ; this is a version 1.1 vertex shader

dcl_position v0         ; the corner's position (x, y, z, 1) arrives in v0

m4x4 oPos, v0, c4       ; oPos = v0 x (world x view x projection): four dot
                        ; products of v0 with c4, c5, c6 and c7. oPos is the
                        ; position in clip space, where the screen is
                        ; -w..w in x and y.

mov  oD0, c8            ; the diffuse colour output oD0 takes the colour from
                        ; c8, so every corner, and every pixel between them,
                        ; is green
