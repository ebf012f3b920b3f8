; diffuse.vsh - the vertex shader of Velpin3: a square lit by one distant
; light, with the brightness of each corner following the angle between its
; surface and the light (diffuse, or Lambert, lighting).
;
; The program assembles this file at every start and every device reset and
; saves the assembled tokens as Shader\diffuse.bin. Edit it and resize the
; window to see the change.
;
; What arrives for each corner (the program's vertex declaration):
;   v0        the position (x, y, z; w comes in as 1)
;   v1        the normal (x, y, z): the direction the surface faces, length
;             1, in model space; on the square it is (0, 0, -1), towards the
;             eye
;
; What the program puts in the constant registers:
;   c0 to c3  world x view x projection, transposed: one matrix column per
;             register, which is what m4x4 wants
;   c4 to c6  the first three rows of the inverse of the world matrix
;   c11       the light's direction (0, 0, 1): the way the light TRAVELS,
;             from the light into the scene. It comes from the eye's side
;             (the eye stands at z = -4) and shines along +z, onto the face
;             whose normal is (0, 0, -1)
;   c14       the colour of the surface as red, green, blue: (0, 1, 0), green
;
; c11 and c14 are three-float values. The program fills the fourth component
; too, so that no register holds leftovers: c11.w = 0 (a direction has no
; position) and c14.w = 1 (an opaque colour). This shader never reads them:
; it uses only .xyz of both and writes its own alpha.

vs_1_1

dcl_position v0
dcl_normal   v1

def c20, 0.0, 0.0, 0.0, 1.0     ; c20.x = 0 for the clamp, c20.w = 1 for alpha

m4x4 oPos, v0, c0       ; the position in clip space: four dot products of v0
                        ; with the columns of world x view x projection

; The normal into world space. A normal has to turn with the surface but
; stay perpendicular to it, which the world matrix alone only does when it
; neither stretches nor squashes. The matrix that always works is the
; transpose of the inverse of the world matrix. m3x3 takes three dot products
; of v1 with c4, c5 and c6; dotting with the ROWS of the inverse is exactly
; multiplying by its transpose. (For the pure rotation of this program the
; result is the same as the world matrix would give.)
m3x3 r0.xyz, v1, c4

; Back to length 1, so that the dot product below is the cosine of the angle
; whatever the world matrix does to lengths.
dp3  r0.w, r0, r0       ; r0.w = length squared
rsq  r0.w, r0.w         ; r0.w = 1 / length
mul  r0.xyz, r0, r0.w   ; r0 = the unit normal

; The brightness: the cosine of the angle between the normal and the
; direction TOWARDS the light, which is the opposite of c11, hence the minus.
; 1 when the surface faces the light, 0 when the light grazes it, and below 0
; when the light is behind the surface.
dp3  r1.x, r0, -c11

; A surface lit from behind gets no light at all, not less than none: the
; back of the square, turned towards the eye half of the time, is black.
max  r1.x, r1.x, c20.x

mul  oD0.xyz, c14, r1.x ; the colour: the surface colour times the brightness
mov  oD0.w, c20.w       ; alpha 1, whatever c14.w holds
