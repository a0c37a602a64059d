// The .x file object interfaces: a file opened as a list of data objects, each with its
// name, its template type, its data and its child objects. Text .x files only, read by
// the utility library's checked reader; a file is parsed whole when it is opened.
#pragma once

#include <objbase.h>

typedef DWORD DXFILEFORMAT;
#define DXFILEFORMAT_BINARY 0
#define DXFILEFORMAT_TEXT 1
#define DXFILEFORMAT_COMPRESSED 2

typedef DWORD DXFILELOADOPTIONS;
#define DXFILELOAD_FROMFILE 0x00L

// Result codes of the file objects.
#define _FACDD 0x876
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, _FACDD, code)
#define DXFILE_OK 0
#define DXFILEERR_BADVALUE MAKE_DDHRESULT(851)
#define DXFILEERR_NOTFOUND MAKE_DDHRESULT(855)
#define DXFILEERR_FILENOTFOUND MAKE_DDHRESULT(857)
#define DXFILEERR_BADFILETYPE MAKE_DDHRESULT(861)
#define DXFILEERR_PARSEERROR MAKE_DDHRESULT(866)
#define DXFILEERR_BADARRAYSIZE MAKE_DDHRESULT(868)
#define DXFILEERR_NOMOREOBJECTS MAKE_DDHRESULT(871)

// Template types of the standard templates.
DEFINE_GUID(TID_DXFILEHeader, 0x7A11F000, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x00, 0x00);
DEFINE_GUID(TID_D3DRMFrame, 0x7A11F001, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(TID_D3DRMFrameTransformMatrix, 0x7A11F002, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x00,
            0x02);
DEFINE_GUID(TID_D3DRMMesh, 0x7A11F003, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x00, 0x03);
DEFINE_GUID(TID_D3DRMMeshNormals, 0x7A11F004, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x00, 0x04);
DEFINE_GUID(TID_D3DRMMeshTextureCoords, 0x7A11F005, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x00, 0x05);
DEFINE_GUID(TID_D3DRMMeshVertexColors, 0x7A11F006, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x00, 0x06);
DEFINE_GUID(TID_D3DRMMeshMaterialList, 0x7A11F007, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x00, 0x07);
DEFINE_GUID(TID_D3DRMMaterial, 0x7A11F008, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x00, 0x08);
DEFINE_GUID(TID_D3DRMTextureFilename, 0x7A11F009, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x00, 0x09);

DEFINE_GUID(IID_IDirectXFile, 0x7A11F100, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x01, 0x00);
DEFINE_GUID(IID_IDirectXFileEnumObject, 0x7A11F101, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x01, 0x01);
DEFINE_GUID(IID_IDirectXFileObject, 0x7A11F102, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x01, 0x02);
DEFINE_GUID(IID_IDirectXFileData, 0x7A11F103, 0x5E1E, 0x4C0D, 0x9A, 0x11, 0xF1, 0x1E, 0x00, 0x00, 0x01, 0x03);

struct IDirectXFileData;
typedef IDirectXFileData* LPDIRECTXFILEDATA;

// Any object of a file.
struct IDirectXFileObject : public IUnknown {
  // The object's name ("" when it has none). With a null buffer *pdwBufLen receives the
  // size the name needs, its NUL included; a buffer shorter than that gives
  // DXFILEERR_BADVALUE and nothing is written.
  STDMETHOD(GetName)(LPSTR pstrNameBuf, LPDWORD pdwBufLen) PURE;
};
typedef IDirectXFileObject* LPDIRECTXFILEOBJECT;

// A data object: an instance of a template.
struct IDirectXFileData : public IDirectXFileObject {
  // The data of the object. Only a frame transform has data this way: its sixteen floats
  // (64 bytes, row by row), asked for with a null member name or "frameMatrix"; the
  // pointer stays valid while the object lives. A transform of fewer values gives
  // DXFILEERR_BADARRAYSIZE, any other object or member DXFILEERR_NOTFOUND.
  STDMETHOD(GetData)(LPCSTR szMember, DWORD* pcbSize, void** ppvData) PURE;
  // The template type: one of the TID_ values, or GUID_NULL-valued for a type that is not
  // a standard template.
  STDMETHOD(GetType)(const GUID** ppguid) PURE;
  // The next child data object, in file order; DXFILEERR_NOMOREOBJECTS after the last.
  // References to other objects are passed over.
  STDMETHOD(GetNextObject)(LPDIRECTXFILEOBJECT* ppChildObj) PURE;
};

// The top-level data objects of an opened file.
struct IDirectXFileEnumObject : public IUnknown {
  // The next top-level data object (templates are not data); DXFILEERR_NOMOREOBJECTS
  // after the last.
  STDMETHOD(GetNextDataObject)(LPDIRECTXFILEDATA* ppDataObj) PURE;
};
typedef IDirectXFileEnumObject* LPDIRECTXFILEENUMOBJECT;

struct IDirectXFile : public IUnknown {
  // Opens a file: pvSource is its name (the game's form, '\' separators allowed) and
  // dwLoadOptions must be DXFILELOAD_FROMFILE (else DXFILEERR_BADVALUE). Results:
  // DXFILEERR_FILENOTFOUND for a file that cannot be read, DXFILEERR_BADFILETYPE for one
  // that is not a text .x file, DXFILEERR_PARSEERROR for damaged text.
  STDMETHOD(CreateEnumObject)(LPVOID pvSource, DXFILELOADOPTIONS dwLoadOptions,
                              LPDIRECTXFILEENUMOBJECT* ppEnumObj) PURE;
  // Takes a block of template definitions: text .x holding templates only, or the
  // built-in standard block below. Anything else gives DXFILEERR_BADVALUE. Files are
  // read whether or not their templates were registered.
  STDMETHOD(RegisterTemplates)(LPVOID pvData, DWORD cbSize) PURE;
};
typedef IDirectXFile* LPDIRECTXFILE;

HRESULT WINAPI DirectXFileCreate(LPDIRECTXFILE* lplpDirectXFile);

// The standard templates (header, vectors, colours, materials, texture names, meshes and
// their parts, frames and frame transforms) as one binary template block.
extern const BYTE* const D3DRM_XTEMPLATES;
extern const DWORD D3DRM_XTEMPLATE_BYTES;
