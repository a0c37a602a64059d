// The utility library's buffer object and vertex-shader assembler.
#pragma once

#include <d3d8.h>

// Result codes of the utility library.
#define _FACDD 0x876
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, _FACDD, code)
#define D3DXERR_CANNOTMODIFYINDEXBUFFER MAKE_DDHRESULT(2900)
#define D3DXERR_INVALIDMESH MAKE_DDHRESULT(2901)
#define D3DXERR_CANNOTATTRSORT MAKE_DDHRESULT(2902)
#define D3DXERR_SKINNINGNOTSUPPORTED MAKE_DDHRESULT(2903)
#define D3DXERR_TOOMANYINFLUENCES MAKE_DDHRESULT(2904)
#define D3DXERR_INVALIDDATA MAKE_DDHRESULT(2905)

// A block of bytes handed out by the library, released by its last Release.
struct ID3DXBuffer : public IUnknown {
  virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
  virtual DWORD STDMETHODCALLTYPE GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);

// This layer's own addition: where the file of the last D3DXCreateTextureFromFile* or
// D3DXLoadMeshFromX call of this thread was damaged. S_OK with *pOffset the byte at which
// the file stopped making sense (its size when it ends too soon) when that call failed
// with D3DXERR_INVALIDDATA and its reader could tell where; E_FAIL otherwise.
HRESULT WINAPI D3DXGetLastFileFault(DWORD* pOffset);

// Assembles vs.1.0 / vs.1.1 text (`;` and `//` comments) into the token stream that
// d3dx8_vstokens.h describes. SrcDataLen bytes are read (a NUL ends the text early).
// On success *ppCompiledShader holds the stream. On an error the result is
// D3DXERR_INVALIDDATA, no code buffer is made and *ppCompilationErrors (when asked for)
// holds one NUL-terminated line "line N: message" for the first error. No constants
// are declared by this version: *ppConstants is set to null. Flags are ignored.
HRESULT WINAPI D3DXAssembleShader(LPCVOID pSrcData, UINT SrcDataLen, DWORD Flags, LPD3DXBUFFER* ppConstants,
                                  LPD3DXBUFFER* ppCompiledShader, LPD3DXBUFFER* ppCompilationErrors);
// The same for the whole of a file (the name may use '\' separators). A file that
// cannot be read gives D3DERR_NOTFOUND.
HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, DWORD Flags, LPD3DXBUFFER* ppConstants,
                                           LPD3DXBUFFER* ppCompiledShader, LPD3DXBUFFER* ppCompilationErrors);
