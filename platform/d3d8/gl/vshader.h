// Vertex shaders: checking an assembled token stream, translating it to GLSL, and the
// parts of a declaration that the vertex layout does not keep.
#pragma once

#include <string>
#include <vector>

#include "internal.h"

namespace d3d8gl {

// The longest token stream read, in DWORDs (the stream carries no length of its own).
constexpr size_t kMaxShaderTokens = 4096;

// Checks a token stream of at most `available` DWORDs in full (header, operations,
// operand counts, register files and numbers, masks, reserved bits, the end token) and
// translates its instructions to GLSL statements. False, with *body untouched, for a
// stream that is not well formed.
bool TranslateVertexShader(const DWORD* tokens, size_t available, std::string* body);

// A constant register given in a declaration; loaded when the shader is set.
struct DeclaredConstant {
  DWORD reg = 0;
  float value[4] = {};
};

// What a declaration must hold beyond what LayoutFromDeclaration checks: each input
// register named once. Collects the declaration's constants. `layout` is the declaration's
// layout, already read.
bool CheckDeclaration(const DWORD* tokens, const VertexLayout& layout, std::vector<DeclaredConstant>* constants);

// Where the fragment stage's fog value comes from.
enum class ShaderFog { None, FromShader, ClipW };

// The GLSL 330 vertex stage of a translated program, fed from the declaration's
// registers and feeding the fixed pipeline's fragment stage: v_diffuse, v_specular,
// v_tex0..v_tex7 and, when asked, v_fog.
std::string VertexShaderSource(const std::string& body, const VertexLayout& layout, bool flat, ShaderFog fog);

}  // namespace d3d8gl
