// Vertex layouts from flexible vertex formats and from vertex-shader declarations.
#include <algorithm>

#include "internal.h"

namespace d3d8gl {

// Appends one float element at *offset and advances *offset by its size, so the order of the calls
// fixes the packed order in the vertex; three floats move the next field 12 bytes on.
static void AddFloats(VertexLayout* layout, int input, UINT stream, UINT* offset, int count) {
  VertexElement e;
  e.input = input;
  e.stream = stream;
  e.offset = *offset;
  e.components = count;
  e.type = GL_FLOAT;
  e.size = 4u * (UINT)count;
  layout->elements.push_back(e);
  *offset += e.size;
}

// A D3DCOLOR lies in memory as the bytes B, G, R, A. GL_BGRA in place of a component count makes
// OpenGL swap them back, and OpenGL accepts it here only with normalized unsigned bytes.
static void AddColour(VertexLayout* layout, int input, UINT stream, UINT* offset) {
  VertexElement e;
  e.input = input;
  e.stream = stream;
  e.offset = *offset;
  e.components = GL_BGRA;
  e.type = GL_UNSIGNED_BYTE;
  e.normalized = GL_TRUE;
  e.size = 4;
  layout->elements.push_back(e);
  *offset += 4;
}

// Walks the fields in the fixed order that a flexible vertex format prescribes, keeping a running
// offset. Position, normal, one colour and one 2D texture set give 12 + 12 + 4 + 8 = 36 bytes. The
// result is built in a local, so out stays untouched on failure; a null out just tests the format.
bool LayoutFromFVF(DWORD fvf, VertexLayout* out) {
  VertexLayout layout;
  if ((fvf & D3DFVF_RESERVED0) || (fvf & D3DFVF_RESERVED2)) return false;
  UINT offset = 0;
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  switch (position) {
    case D3DFVF_XYZ: AddFloats(&layout, kInPosition, 0, &offset, 3); break;
    case D3DFVF_XYZRHW:
      AddFloats(&layout, kInPosition, 0, &offset, 4);
      layout.pretransformed = true;
      break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
      AddFloats(&layout, kInPosition, 0, &offset, 3);
      offset += 4u * ((position - D3DFVF_XYZ) / 2);  // blend weights: not read
      break;
    default: return false;
  }
  if (fvf & D3DFVF_NORMAL) {
    if (layout.pretransformed) return false;
    AddFloats(&layout, kInNormal, 0, &offset, 3);
  }
  // The point size takes up four bytes, so later offsets must count it although no element reads
  // it.
  if (fvf & D3DFVF_PSIZE) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) AddColour(&layout, kInDiffuse, 0, &offset);
  if (fvf & D3DFVF_SPECULAR) AddColour(&layout, kInSpecular, 0, &offset);
  const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field can hold up to 15, but there are at most eight texture sets.
  if (sets > 8) return false;
  for (DWORD i = 0; i < sets; ++i) {
    // Each set has a two-bit size code from bit 16 up, and the codes do not run in order: 0 means
    // two floats, 1 three, 2 four and 3 one. Code 3 in bits 18 and 19 makes set 1 a single float.
    static const int kComponents[4] = {2, 3, 4, 1};
    AddFloats(&layout, kInTexCoord0 + (int)i, 0, &offset, kComponents[(fvf >> (16 + 2 * i)) & 3]);
  }
  layout.streamSize[0] = offset;
  if (out) *out = layout;
  return true;
}

// Returns 0 for a format that LayoutFromFVF refuses.
UINT FVFVertexSize(DWORD fvf) {
  VertexLayout layout;
  return LayoutFromFVF(fvf, &layout) ? layout.streamSize[0] : 0;
}

// Gives -1 for a register with no fixed-function meaning here. PrepareDraw skips such elements in
// the fixed pipeline, while a vertex shader still reads them through e.reg.
static int InputOfRegister(DWORD reg) {
  switch (reg) {
    case D3DVSDE_POSITION: return kInPosition;
    case D3DVSDE_NORMAL: return kInNormal;
    case D3DVSDE_DIFFUSE: return kInDiffuse;
    case D3DVSDE_SPECULAR: return kInSpecular;
    default:
      if (reg >= D3DVSDE_TEXCOORD0 && reg <= D3DVSDE_TEXCOORD7) return kInTexCoord0 + (int)(reg - D3DVSDE_TEXCOORD0);
      return -1;
  }
}

// Interprets the token list with a current stream and a running offset in it. Data tokens add
// elements, and out is written only once the end token is reached.
bool LayoutFromDeclaration(const DWORD* tokens, VertexLayout* out) {
  if (!tokens) return false;
  VertexLayout layout;
  UINT stream = 0;
  UINT offset = 0;
  bool haveStream = false;
  // Bounds the walk, so that a list without an end token fails instead of being read on without
  // limit.
  const int kMaxTokens = 4096;
  for (int i = 0; i < kMaxTokens; ++i) {
    const DWORD t = tokens[i];
    if (t == D3DVSD_END()) {
      if (haveStream) layout.streamSize[stream] = std::max(layout.streamSize[stream], offset);
      if (out) *out = layout;
      return true;
    }
    switch (t >> D3DVSD_TOKENTYPESHIFT) {
      case D3DVSD_TOKEN_NOP: break;
      case D3DVSD_TOKEN_STREAM:
        if (t & D3DVSD_STREAMTESSMASK) return false;
        if ((t & ~(D3DVSD_TOKENTYPEMASK | D3DVSD_STREAMNUMBERMASK)) != 0) return false;
        if ((t & D3DVSD_STREAMNUMBERMASK) >= kMaxStreams) return false;
        if (haveStream) layout.streamSize[stream] = std::max(layout.streamSize[stream], offset);
        stream = t & D3DVSD_STREAMNUMBERMASK;
        // Resumes a stream selected earlier at the offset it had reached, instead of laying new
        // elements over the old ones.
        offset = layout.streamSize[stream];
        haveStream = true;
        break;
      case D3DVSD_TOKEN_STREAMDATA: {
        if (!haveStream) return false;
        // A skip token moves the offset by whole DWORDs without an element: a count of 3 leaves a
        // gap of 12 bytes.
        if (t & D3DVSD_DATALOADTYPEMASK) {
          offset += 4u * ((t & D3DVSD_SKIPCOUNTMASK) >> D3DVSD_SKIPCOUNTSHIFT);
          break;
        }
        const DWORD reg = t & D3DVSD_VERTEXREGMASK;
        const DWORD type = (t & D3DVSD_DATATYPEMASK) >> D3DVSD_DATATYPESHIFT;
        if (reg >= 16 || type > D3DVSDT_SHORT4) return false;
        VertexElement e;
        e.input = InputOfRegister(reg);
        e.reg = (int)reg;
        e.stream = stream;
        e.offset = offset;
        switch (type) {
          case D3DVSDT_FLOAT1: e.components = 1; e.size = 4; break;
          case D3DVSDT_FLOAT2: e.components = 2; e.size = 8; break;
          case D3DVSDT_FLOAT3: e.components = 3; e.size = 12; break;
          case D3DVSDT_FLOAT4: e.components = 4; e.size = 16; break;
          case D3DVSDT_D3DCOLOR:
            e.components = GL_BGRA; e.type = GL_UNSIGNED_BYTE; e.normalized = GL_TRUE; e.size = 4;
            break;
          case D3DVSDT_UBYTE4: e.components = 4; e.type = GL_UNSIGNED_BYTE; e.size = 4; break;
          case D3DVSDT_SHORT2: e.components = 2; e.type = GL_SHORT; e.size = 4; break;
          case D3DVSDT_SHORT4: e.components = 4; e.type = GL_SHORT; e.size = 8; break;
        }
        offset += e.size;
        layout.elements.push_back(e);
        break;
      }
      case D3DVSD_TOKEN_CONSTMEM: {
        // The constant data follows: four DWORDs per register.
        const int count = (int)((t & D3DVSD_CONSTCOUNTMASK) >> D3DVSD_CONSTCOUNTSHIFT);
        // The constants are not stored here. Their range is checked, then the walk jumps over the
        // payload so that raw values are not taken for tokens.
        if ((t & D3DVSD_CONSTADDRESSMASK) + (DWORD)count > kMaxVertexShaderConst) return false;
        i += 4 * count;
        break;
      }
      case D3DVSD_TOKEN_EXT: i += (int)((t & D3DVSD_EXTCOUNTMASK) >> D3DVSD_EXTCOUNTSHIFT); break;
      default: return false;
    }
  }
  return false;
}

}  // namespace d3d8gl
