// .x mesh files for tests, written as text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace xfiles {

struct Vertex {
  float x, y, z, nx, ny, nz, tu, tv;
};

// The plain layout the game's own mesh writer produces: a header, one unnamed Mesh
// with its vertices, triangles, one white material, per-vertex normals and one
// texture coordinate pair per vertex, carriage-return line ends, no templates.
inline std::string GameWriterLayout(const std::vector<Vertex>& v, const std::vector<int>& idx) {
  std::string s;
  char line[256];
  auto put = [&](const char* text) {
    for (const char* p = text; *p; ++p) {
      if (*p == '\n') s += '\r';
      s += *p;
    }
  };
  const size_t nv = v.size(), ni = idx.size(), nf = ni / 3;
  auto faces = [&]() {
    for (size_t k = 0; k + 3 < ni; k += 3) {
      std::snprintf(line, sizeof line, "3;%d,%d,%d;,\n", idx[k], idx[k + 1], idx[k + 2]);
      put(line);
    }
    std::snprintf(line, sizeof line, "3;%d,%d,%d;;\n", idx[ni - 3], idx[ni - 2], idx[ni - 1]);
    put(line);
  };
  // Three floats from `first` on, of every vertex: positions or normals.
  auto vectors = [&](float Vertex::*first) {
    for (size_t k = 0; k < nv; ++k) {
      const float* f = &(v[k].*first);
      std::snprintf(line, sizeof line, k + 1 < nv ? "%f;%f;%f;,\n" : "%f;%f;%f;;\n \n", f[0], f[1], f[2]);
      put(line);
    }
  };
  put("xof 0302txt 0032\nHeader {\n 1;\n 0;\n 1;\n}\nMesh ");
  put("{\n");
  std::snprintf(line, sizeof line, " %d;\n", int(nv));
  put(line);
  vectors(&Vertex::x);
  std::snprintf(line, sizeof line, " %d;\n", int(nf));
  put(line);
  faces();
  put("MeshMaterialList {\n 1;\n");
  std::snprintf(line, sizeof line, " %d;\n", int(nf));
  put(line);
  for (size_t k = 0; k + 1 < nf; ++k) put(" 0,\n");
  put(" 0;;\nMaterial {\n 1.000000;1.000000;1.000000;1.000000;;\n6.000000;\n 0.500000;0.500000;0.500000;;\n"
      " 0.023529;0.023529;0.023529;;\n }\n}\n \n");
  put("MeshNormals {\n");
  std::snprintf(line, sizeof line, " %d;\n", int(nv));
  put(line);
  vectors(&Vertex::nx);
  std::snprintf(line, sizeof line, " %d;\n", int(nf));
  put(line);
  faces();
  put("}\n");
  put("MeshTextureCoords {\n");
  std::snprintf(line, sizeof line, " %d;\n", int(nv));
  put(line);
  for (size_t k = 0; k < nv; ++k) {
    std::snprintf(line, sizeof line, k + 1 < nv ? "%f;%f;,\n" : "%f;%f;;\n", v[k].tu, v[k].tv);
    put(line);
  }
  put("}\n");
  put("}\n");
  return s;
}

// Standard templates, as a file may declare them before its data.
inline const char* kTemplates =
    "template Vector {\n <3d82ab5e-62da-11cf-ab39-0020af71e433>\n FLOAT x;\n FLOAT y;\n FLOAT z;\n}\n"
    "template MeshFace {\n <3d82ab5f-62da-11cf-ab39-0020af71e433>\n DWORD nFaceVertexIndices;\n"
    " array DWORD faceVertexIndices[nFaceVertexIndices];\n}\n"
    "template Mesh {\n <3d82ab44-62da-11cf-ab39-0020af71e433>\n DWORD nVertices;\n array Vector vertices[nVertices];\n"
    " DWORD nFaces;\n array MeshFace faces[nFaces];\n [...]\n}\n";

// Two materials (red, then green with a texture), a frame tree with transforms, and a
// four-cornered face. The inner frame scales by 2, the outer moves by (10, 0, 0).
inline std::string FramesAndMaterials(bool templates) {
  std::string s = "xof 0303txt 0032\n";
  if (templates) s += kTemplates;
  s += R"(
Material Red { 1.0;0.0;0.0;1.0;; 4.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
Material Green { 0.0;1.0;0.0;0.5;; 8.0; 1.0;1.0;1.0;; 0.1;0.2;0.3;; TextureFilename { "grass.jpg"; } }
Frame Outer {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 10.0,0.0,0.0,1.0;; }
  Frame Inner {
    FrameTransformMatrix { 2.0,0.0,0.0,0.0, 0.0,2.0,0.0,0.0, 0.0,0.0,2.0,0.0, 0.0,0.0,0.0,1.0;; }
    Mesh Shape {
      7;
      0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;,
      3.0;0.0;0.0;, 3.0;1.0;0.0;, 4.0;1.0;0.0;, 4.0;0.0;0.0;;
      3;
      3;0,1,2;,
      4;3,4,5,6;,
      3;2,1,4;;
      MeshMaterialList { 2; 3; 1,0,1;; {Red} {Green} }
    }
  }
}
)";
  return s;
}

}  // namespace xfiles
