// The Direct3D utility library stand-in, as the game includes it.
#pragma once

#include "d3dx8math.h"
#include "d3dx8core.h"
#if __has_include("d3dx8mesh.h")
#include "d3dx8mesh.h"
#endif
#if __has_include("d3dx8tex.h")
#include "d3dx8tex.h"
#endif
