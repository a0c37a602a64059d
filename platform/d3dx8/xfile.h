// The text .x file reader behind D3DXLoadMeshFromX: the frame tree's meshes, with
// their frame transforms applied, as plain arrays. Every count and index is checked
// against the data; anything that does not fit is a failure, never a read past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <d3d8.h>

namespace d3dx {

struct XMaterial {
  D3DMATERIAL8 material{};
  std::string texture;  // empty: none
};

// One vertex of the result; the flags of XModel say which parts the file gave.
struct XVertex {
  float position[3] = {0, 0, 0};
  float normal[3] = {0, 0, 0};
  float tex[2] = {0, 0};
  uint32_t colour = 0;
};

struct XModel {
  std::vector<XVertex> vertices;
  std::vector<uint32_t> indices;     // three per triangle
  std::vector<uint32_t> attributes;  // material number per triangle
  std::vector<XMaterial> materials;
  bool hasNormals = false, hasTexCoords = false, hasColours = false;
};

// Reads "xof 0302txt 0032" style text (0303 too, 32- or 64-bit floats). Templates are
// skipped; the objects read are Frame, FrameTransformMatrix, Mesh, MeshNormals,
// MeshTextureCoords, MeshVertexColors, MeshMaterialList, Material and TextureFilename
// (by value or by reference to a named top-level Material); other objects are passed
// over. Faces of more than three corners become fans. A vertex whose corners name
// different normals is split, one copy per normal. Binary and compressed files are
// refused. On failure `error` says what was wrong and *faultAt (when given) where: the
// byte at which the text stopped making sense (its size when it ends too soon), or the
// start of the object whose values are wrong.
bool ReadXFile(const uint8_t* data, size_t size, XModel* model, std::string* error, size_t* faultAt = nullptr);

// The parsed object tree of a file, before any meaning is given to it. Every view points
// into the file's text, which must outlive the tree.
struct XObject;
struct XItem {
  enum Kind { Number, String, Child, Reference } kind;
  double number = 0;
  std::string_view text;  // string or referenced name
  std::unique_ptr<XObject> child;
};
struct XObject {
  std::string_view type, name;
  std::string_view source;  // the object's whole text, from its type to its closing brace
  std::vector<XItem> items;
};

enum class XParse { Ok, NotX, Unsupported, Damaged };
// Parses a whole file (header included) into its top-level objects, templates passed
// over. NotX: no .x header; Unsupported: binary, compressed or an unknown float size.
// *faultAt (when given) as for ReadXFile.
XParse ParseXObjects(std::string_view file, std::vector<std::unique_ptr<XObject>>* top, std::string* error,
                     size_t* faultAt = nullptr);

}  // namespace d3dx
