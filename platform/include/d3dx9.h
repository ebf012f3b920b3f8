// The D3DX 9 umbrella header: math, buffers, shader assembly, textures.
#pragma once

#include <float.h>
#include <limits.h>

#include "d3d9.h"
#include "d3dx9core.h"
#include "d3dx9math.h"
#include "d3dx9shader.h"
#include "d3dx9tex.h"
