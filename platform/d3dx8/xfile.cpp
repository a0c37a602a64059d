/*
 * Reads text .x files into one flat model of vertices, triangle indices and a material number per
 * triangle. The Lexer cuts the text into tokens, the Parser builds a tree of objects from them,
 * and the Builder walks that tree, multiplying frame matrices on the way down and appending each
 * mesh to the shared model. Tokens and object sources are views into the caller's buffer, so it
 * must outlive the tree. Those views also turn a failure into a byte offset in the file. ReadXFile
 * runs the whole path; ParseXObjects stops at the tree.
 */
#include "xfile.h"

#include <array>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "d3dx8math.h"

namespace d3dx {
namespace {

// ---- Tokens -------------------------------------------------------------------

enum class Tok { Name, Number, String, Guid, Open, Close, End };

// The text is a view into the lexed string, and OffsetOf relies on that by subtracting pointers.
// An End token has no text, so its kind must be checked first.
struct Token {
  Tok kind;
  std::string_view text;
  double number = 0;
};

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Token Next() {
    Skip();
    // End also stands for a damaged token; Failed() tells the two apart.
    if (at_ >= s_.size()) return {Tok::End, {}};
    char c = s_[at_];
    if (c == '{') return {Tok::Open, s_.substr(at_++, 1)};
    if (c == '}') return {Tok::Close, s_.substr(at_++, 1)};
    // A string runs to the next quote, line breaks included, and knows no escapes. Its text leaves
    // the quotes out.
    if (c == '"') {
      size_t end = s_.find('"', at_ + 1);
      if (end == std::string_view::npos) return Bad(at_);
      Token t{Tok::String, s_.substr(at_ + 1, end - at_ - 1)};
      at_ = end + 1;
      return t;
    }
    if (c == '<') {
      size_t end = s_.find('>', at_);
      if (end == std::string_view::npos) return Bad(at_);
      Token t{Tok::Guid, s_.substr(at_, end - at_ + 1)};
      at_ = end + 1;
      return t;
    }
    size_t start = at_;
    while (at_ < s_.size() && !Separator(s_[at_])) ++at_;
    std::string_view word = s_.substr(start, at_ - start);
    // A lone '/' gets here: it ends a word but starts no comment, so Skip leaves it. Without this
    // test Next would return empty names forever without moving on.
    if (word.empty()) return Bad(start);
    if (LooksNumeric(word)) {
      Token t{Tok::Number, word};
      // from_chars takes a leading '-' but not a '+', so "+1.5" is read as "1.5".
      std::string_view digits = word[0] == '+' ? word.substr(1) : word;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), t.number);
      // The whole word must be a number that fits: "12abc" and "1e999" are both damaged tokens,
      // not names.
      if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(t.number)) return Bad(start);
      return t;
    }
    return {Tok::Name, word};
  }

  bool Failed() const { return failed_; }
  // Where a token stands in the text; the end of the text for the end, and for a damaged
  // token where it began.
  size_t OffsetOf(const Token& t) const {
    if (t.kind == Tok::End) return failed_ ? badAt_ : s_.size();
    return size_t(t.text.data() - s_.data());
  }

 private:
  // A number starts with a digit, or with a sign or point before one.
  static bool LooksNumeric(std::string_view w) {
    // "-.5" and "+3" count as numbers, while "-x" becomes a name.
    size_t i = 0;
    if (i < w.size() && (w[i] == '-' || w[i] == '+')) ++i;
    if (i < w.size() && w[i] == '.') ++i;
    return i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]));
  }
  static bool Separator(char c) {
    // isspace needs a value in unsigned char range, so bytes above 0x7F must be cast first.
    return std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ';' || c == '{' || c == '}' ||
           c == '"' || c == '<' || c == '#' || c == '/' || c == '[' || c == ']';
  }
  // White space, the list separators ',' and ';' (values are read in order whatever
  // separates them), and comments.
  void Skip() {
    while (at_ < s_.size()) {
      char c = s_[at_];
      if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ';') {
        ++at_;
      } else if (c == '#' || (c == '/' && at_ + 1 < s_.size() && s_[at_ + 1] == '/')) {
        while (at_ < s_.size() && s_[at_] != '\n') ++at_;
      } else if (c == '[' || c == ']') {
        ++at_;  // only templates hold these; a data object gets no meaning from them
      } else {
        break;
      }
    }
  }
  // Moving to the end of the text makes every later Next return End as well, so the parser stops
  // by its normal path.
  Token Bad(size_t tokenStart) {
    failed_ = true;
    badAt_ = tokenStart;
    at_ = s_.size();
    return {Tok::End, {}};
  }
  std::string_view s_;
  size_t at_ = 0;
  size_t badAt_ = 0;
  bool failed_ = false;
};

// ---- Objects --------------------------------------------------------------------

using Object = XObject;
using Item = XItem;

// Bounds the recursion of ObjectBody, and with it that of Builder::Walk over the finished tree.
// Top objects have depth 0, so 65 levels pass.
constexpr int kMaxDepth = 64;

// Works with one token of lookahead in tok_. Each failure returns without advancing past the token
// at fault, which is what lets FaultAt report its position.
class Parser {
 public:
  explicit Parser(std::string_view text) : lex_(text) { tok_ = lex_.Next(); }

  bool File(std::vector<std::unique_ptr<Object>>* top, std::string* error) {
    while (tok_.kind != Tok::End) {
      if (tok_.kind != Tok::Name) return Fail(error, "an object type expected");
      if (tok_.text == "template") {
        if (!SkipTemplate()) return Fail(error, "a damaged template");
        continue;
      }
      auto obj = std::make_unique<Object>();
      if (!ObjectBody(obj.get(), 0)) return Fail(error, message_);
      top->push_back(std::move(obj));
    }
    // Damage between two objects ends the loop like a normal end of text, so it has to be asked
    // for here.
    if (lex_.Failed()) return Fail(error, "a damaged token");
    return true;
  }
  // After a failure: the offset in the text of the token at which it was found.
  size_t FaultAt() const { return lex_.OffsetOf(tok_); }

 private:
  // A damaged token reaches the parser as End and would be reported as a file that ends too early,
  // so the lexer's failure takes precedence over m.
  bool Fail(std::string* error, const std::string& m) {
    *error = lex_.Failed() ? "a damaged token" : m;
    return false;
  }
  void Advance() { tok_ = lex_.Next(); }

  bool SkipTemplate() {
    Advance();  // "template"
    if (tok_.kind != Tok::Name) return false;
    Advance();
    if (tok_.kind != Tok::Open) return false;
    // Only the braces are counted; whatever stands between them is ignored. The first pass sees
    // the opening brace, so depth becomes 1 before it is tested, and tok_ ends up after the
    // matching close.
    int depth = 0;
    do {
      if (tok_.kind == Tok::End) return false;
      if (tok_.kind == Tok::Open) ++depth;
      if (tok_.kind == Tok::Close) --depth;
      Advance();
    } while (depth > 0);
    return true;
  }

  // At the type name: Type [Name] { [<guid>] items }.
  bool ObjectBody(Object* obj, int depth) {
    if (depth > kMaxDepth) return Error("objects nested too deeply");
    obj->type = tok_.text;
    // Kept because tok_ moves on; together with the closing brace it gives the object's source
    // range.
    const char* start = tok_.text.data();
    Advance();
    // A second name before the brace is the object's own name, as in "Material Red {".
    if (tok_.kind == Tok::Name) {
      obj->name = tok_.text;
      Advance();
    }
    if (tok_.kind != Tok::Open) return Error("'{' expected after " + std::string(obj->type));
    Advance();
    if (tok_.kind == Tok::Guid) Advance();
    while (true) {
      switch (tok_.kind) {
        case Tok::Close:
          // The range runs from the type name through the closing brace. Builder::Fail uses its
          // start to place a fault.
          obj->source = std::string_view(start, size_t(tok_.text.data() + 1 - start));
          Advance();
          return true;
        case Tok::End:
          return Error("the file ends inside " + std::string(obj->type));
        case Tok::Number:
          // Items of all kinds go into one list in file order, which the material list depends on
          // for its numbering.
          obj->items.push_back({Item::Number, tok_.number, {}, nullptr});
          Advance();
          break;
        case Tok::String:
          obj->items.push_back({Item::String, 0, tok_.text, nullptr});
          Advance();
          break;
        case Tok::Guid:
          return Error("a GUID out of place");
        // Only the name is kept. A reference by GUID alone gets an empty name, which later matches
        // no material.
        case Tok::Open: {  // a reference: { Name }, { <guid> } or { Name <guid> }
          Advance();
          std::string_view name;
          if (tok_.kind == Tok::Name) {
            name = tok_.text;
            Advance();
          }
          if (tok_.kind == Tok::Guid) Advance();
          if (tok_.kind != Tok::Close) return Error("a damaged reference");
          Advance();
          obj->items.push_back({Item::Reference, 0, name, nullptr});
          break;
        }
        // A name inside a body always opens a nested object. The recursive call leaves tok_ after
        // the child's brace, and on failure message_ is already set.
        case Tok::Name: {
          auto child = std::make_unique<Object>();
          if (!ObjectBody(child.get(), depth + 1)) return false;
          obj->items.push_back({Item::Child, 0, {}, std::move(child)});
          break;
        }
      }
    }
  }
  bool Error(const std::string& m) {
    message_ = m;
    return false;
  }

  Lexer lex_;
  Token tok_;
  std::string message_;
};

// ---- Meaning ----------------------------------------------------------------------

// Reads an object's values in order.
class Values {
 public:
  // Strings, references and children are passed over, so numbers before and after a child form one
  // sequence.
  explicit Values(const Object& o) {
    for (const Item& i : o.items)
      if (i.kind == Item::Number) numbers_.push_back(i.number);
  }
  bool Float(float* f) {
    if (at_ >= numbers_.size()) return false;
    *f = float(numbers_[at_++]);
    // A value such as 1e300 is a valid double in the lexer but no finite float, so it is refused
    // here.
    return std::isfinite(*f);
  }
  // A count or index: a whole number from 0 to limit.
  bool Count(uint32_t* v, double limit) {
    // The limit is a double so that callers can pass "count - 1" for a count of 0: the limit is
    // then -1 and no index passes, where an unsigned value would wrap to a huge one.
    if (at_ >= numbers_.size()) return false;
    double d = numbers_[at_++];
    if (d < 0 || d > limit || d != std::floor(d)) return false;
    *v = uint32_t(d);
    return true;
  }
  size_t Left() const { return numbers_.size() - at_; }

 private:
  std::vector<double> numbers_;
  size_t at_ = 0;
};

// Looks at direct children only and takes the first of that type; later ones are ignored.
const Object* FirstChild(const Object& o, std::string_view type) {
  for (const Item& i : o.items)
    if (i.kind == Item::Child && i.child->type == type) return i.child.get();
  return nullptr;
}

// A face list: count, then per face its corner count and corners.
bool Faces(Values& v, uint32_t indexLimit, std::vector<std::vector<uint32_t>>* faces) {
  uint32_t count;
  // Each face needs at least one value, so a count above what is left is refused before resize can
  // ask for huge memory. The corner count below is bounded the same way.
  if (!v.Count(&count, double(v.Left()))) return false;
  faces->resize(count);
  for (auto& f : *faces) {
    uint32_t corners;
    if (!v.Count(&corners, double(v.Left())) || corners < 3) return false;
    f.resize(corners);
    for (uint32_t& i : f)
      if (!v.Count(&i, double(indexLimit) - 1)) return false;
  }
  return true;
}

bool ReadMaterial(const Object& o, XMaterial* out) {
  Values v(o);
  D3DMATERIAL8& m = out->material;
  m = {};
  // This order is the order of the values in the file: four diffuse, the power, three specular and
  // three emissive, 11 in all. Ambient stays at zero.
  float* d[] = {&m.Diffuse.r, &m.Diffuse.g, &m.Diffuse.b, &m.Diffuse.a, &m.Power,
                &m.Specular.r, &m.Specular.g, &m.Specular.b, &m.Emissive.r, &m.Emissive.g, &m.Emissive.b};
  for (float* f : d)
    if (!v.Float(f)) return false;
  m.Specular.a = m.Emissive.a = 1.0f;
  if (const Object* t = FirstChild(o, "TextureFilename")) {
    // The first string is the file name, copied so that the material does not depend on the file's
    // buffer.
    for (const Item& i : t->items)
      if (i.kind == Item::String) {
        out->texture = std::string(i.text);
        break;
      }
  }
  return true;
}

// Holds plain pointers to the model, the error, the offset and the parsed objects, all of which
// must outlive it. A failure can leave the model half filled; ReadXFile then resets it.
class Builder {
 public:
  Builder(XModel* model, std::string* error, std::string_view file, size_t* faultAt)
      : model_(model), error_(error), file_(file), faultAt_(faultAt) {}

  bool Top(const std::vector<std::unique_ptr<Object>>& top) {
    // Names are collected before any mesh is read, so a mesh may refer to a material that stands
    // later in the file. Only top objects count, and of two with the same name the last wins.
    for (const auto& o : top)
      if (o->type == "Material" && !o->name.empty()) named_[o->name] = o.get();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const auto& o : top)
      if (!Walk(*o, identity)) return false;
    if (model_->indices.empty()) return Fail("no faces", file_.size());
    // Meshes without materials get a plain white one when others have theirs.
    if (anyMaterials_) {
      XMaterial white;
      white.material.Diffuse = {1, 1, 1, 1};
      white.material.Specular.a = white.material.Emissive.a = 1.0f;
      if (!pendingDefaults_.empty()) {
        // One white material serves all these meshes. It is added after the walk, so the numbers
        // already given to other materials stay valid.
        uint32_t index = uint32_t(model_->materials.size());
        model_->materials.push_back(white);
        for (auto [first, last] : pendingDefaults_)
          for (size_t f = first; f < last; ++f) model_->attributes[f] = index;
      }
    }
    return true;
  }

 private:
  bool Fail(const std::string& m, size_t at) {
    *error_ = m;
    *faultAt_ = at;
    return false;
  }
  // A fault in an object's values is placed at the object's start.
  bool Fail(const std::string& m, const Object& where) {
    return Fail(m, size_t(where.source.data() - file_.data()));
  }

  bool Walk(const Object& o, const D3DXMATRIX& parent) {
    if (o.type == "Mesh") return Mesh(o, parent);
    // Other object types are passed over without an error.
    if (o.type != "Frame") return true;
    D3DXMATRIX world = parent;
    // Looked up before the children are walked, so it applies to them wherever it stands in the
    // frame. A frame without a matrix passes its parent's on.
    if (const Object* t = FirstChild(o, "FrameTransformMatrix")) {
      Values v(*t);
      D3DXMATRIX local;
      for (int i = 0; i < 16; ++i)
        if (!v.Float(&local.m[i / 4][i % 4])) return Fail("a short frame transform", *t);
      world = local * parent;  // row vectors: the inner frame acts first
    }
    for (const Item& i : o.items)
      if (i.kind == Item::Child && !Walk(*i.child, world)) return false;
    return true;
  }

  bool Mesh(const Object& o, const D3DXMATRIX& world) {
    Values v(o);
    uint32_t count;
    // A vertex takes three numbers, so the count is checked against a third of what is left before
    // memory is taken for it.
    if (!v.Count(&count, double(v.Left()) / 3)) return Fail("a vertex count past the data", o);
    std::vector<XVertex> verts(count);
    for (XVertex& x : verts)
      for (float& f : x.position)
        if (!v.Float(&f)) return Fail("a damaged vertex", o);
    std::vector<std::vector<uint32_t>> faces;
    if (!Faces(v, count, &faces)) return Fail("a damaged face list", o);

    // Normals by corner.
    std::vector<std::array<float, 3>> normals;
    std::vector<std::vector<uint32_t>> normalFaces;
    const Object* mn = FirstChild(o, "MeshNormals");
    if (mn) {
      Values nv(*mn);
      uint32_t n;
      if (!nv.Count(&n, double(nv.Left()) / 3)) return Fail("a normal count past the data", *mn);
      normals.resize(n);
      for (auto& x : normals)
        for (float& f : x)
          if (!nv.Float(&f)) return Fail("a damaged normal", *mn);
      // Normals are given by face corner, so both lists need the same faces with the same corner
      // counts; the split below indexes them side by side.
      if (!Faces(nv, n, &normalFaces) || normalFaces.size() != faces.size()) return Fail("damaged normal faces", *mn);
      for (size_t f = 0; f < faces.size(); ++f)
        if (normalFaces[f].size() != faces[f].size()) return Fail("normal faces that do not match the faces", *mn);
      model_->hasNormals = true;
    }
    if (const Object* tc = FirstChild(o, "MeshTextureCoords")) {
      Values tv(*tc);
      uint32_t n;
      if (!tv.Count(&n, double(tv.Left()) / 2) || n != count) return Fail("texture coordinates that do not match the vertices", *tc);
      for (XVertex& x : verts)
        if (!tv.Float(&x.tex[0]) || !tv.Float(&x.tex[1])) return Fail("damaged texture coordinates", *tc);
      model_->hasTexCoords = true;
    }
    if (const Object* vc = FirstChild(o, "MeshVertexColors")) {
      Values cv(*vc);
      uint32_t n;
      if (!cv.Count(&n, double(cv.Left()) / 5)) return Fail("a colour count past the data", *vc);
      // Each entry is a vertex index and four channels, five numbers in all. Vertices not listed
      // keep their starting colour, and a repeated index takes the last one.
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t index;
        float c[4];
        if (!cv.Count(&index, double(count) - 1)) return Fail("a colour for no vertex", *vc);
        for (float& f : c)
          if (!cv.Float(&f)) return Fail("a damaged colour", *vc);
        verts[index].colour = D3DXCOLOR(c[0], c[1], c[2], c[3]);
      }
      model_->hasColours = true;
    }

    // Materials: the mesh's own list, appended to the model's.
    const uint32_t materialBase = uint32_t(model_->materials.size());
    // Numbers here are local to the mesh's own list; materialBase is added when the triangles are
    // written.
    std::vector<uint32_t> faceMaterial(faces.size(), 0);
    const bool ownMaterials = FirstChild(o, "MeshMaterialList") != nullptr;
    if (const Object* ml = FirstChild(o, "MeshMaterialList")) {
      Values mv(*ml);
      uint32_t n, indexed;
      // The count is not yet backed by data, so it gets a fixed bound; the check on found below
      // makes sure that so many materials follow.
      if (!mv.Count(&n, 1e6) || !mv.Count(&indexed, double(mv.Left()))) return Fail("a damaged material list", *ml);
      for (uint32_t f = 0; f < indexed; ++f) {
        uint32_t m;
        if (!mv.Count(&m, double(n) - 1)) return Fail("a face material past the list", *ml);
        // Indices beyond the last face are still checked against the list, then dropped.
        if (f < faceMaterial.size()) faceMaterial[f] = m;
      }
      // Fewer indices than faces: the last one goes on for the rest.
      for (size_t f = indexed; f < faceMaterial.size() && indexed > 0; ++f) faceMaterial[f] = faceMaterial[indexed - 1];
      // Inline materials and references are counted together in file order, so the third of either
      // kind is number 2. A material that several meshes refer to is appended once for each mesh.
      uint32_t found = 0;
      for (const Item& i : ml->items) {
        const Object* mat = nullptr;
        if (i.kind == Item::Child && i.child->type == "Material") mat = i.child.get();
        if (i.kind == Item::Reference) {
          auto it = named_.find(i.text);
          if (it == named_.end()) return Fail("a reference to no material", *ml);
          mat = it->second;
        }
        if (!mat || found == n) continue;
        XMaterial x;
        if (!ReadMaterial(*mat, &x)) return Fail("a damaged material", *mat);
        model_->materials.push_back(x);
        ++found;
      }
      if (found != n) return Fail("fewer materials than the list names", *ml);
      anyMaterials_ |= n > 0;
    }

    // Vertices, split where corners name different normals, then transformed.
    D3DXMATRIX inverse, normalMatrix;
    // Normals need the inverse transpose to stay perpendicular under uneven scaling: with x
    // doubled, (1, 1, 0) becomes (0.5, 1, 0) before it is normalized. A singular matrix has no
    // inverse, and the normals then stay as read.
    bool invertible = D3DXMatrixInverse(&inverse, nullptr, &world) != nullptr;
    if (invertible) D3DXMatrixTranspose(&normalMatrix, &inverse);
    const size_t base = model_->vertices.size();
    // The first normal each vertex was given, or -1 for none yet; 64 bits leave room for that
    // beside every index.
    std::vector<int64_t> normalOf(count, -1);
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> split;
    // The originals keep their places and copies go after them, so a corner that needs no split
    // keeps its index.
    std::vector<XVertex> out = verts;
    std::vector<std::vector<uint32_t>> corners = faces;
    if (mn) {
      for (size_t f = 0; f < faces.size(); ++f)
        for (size_t k = 0; k < faces[f].size(); ++k) {
          uint32_t vi = faces[f][k], ni = normalFaces[f][k];
          if (normalOf[vi] < 0) {
            normalOf[vi] = ni;
            std::memcpy(out[vi].normal, normals[ni].data(), 12);
          } else if (uint32_t(normalOf[vi]) != ni) {
            // With 8 vertices, if vertex 5 first has normal 2 and then meets normal 7, a copy is
            // made at index 8. Later corners with 5 and 7 find it in the map and share it.
            auto [it, added] = split.try_emplace({vi, ni}, uint32_t(out.size()));
            if (added) {
              out.push_back(verts[vi]);
              std::memcpy(out.back().normal, normals[ni].data(), 12);
            }
            corners[f][k] = it->second;
          }
        }
    }
    for (XVertex& x : out) {
      D3DXVECTOR3 p(x.position), n(x.normal);
      // This also covers the split copies, which still hold untransformed positions because they
      // were taken from verts.
      D3DXVec3TransformCoord(&p, &p, &world);
      std::memcpy(x.position, &p.x, 12);
      if (mn && invertible) {
        D3DXVec3TransformNormal(&n, &n, &normalMatrix);
        D3DXVec3Normalize(&n, &n);
        std::memcpy(x.normal, &n.x, 12);
      }
      model_->vertices.push_back(x);
    }
    const size_t firstFace = model_->attributes.size();
    // Each face becomes a fan around its first corner: 0, 1, 2, 3 gives 0, 1, 2 and 0, 2, 3. Every
    // triangle gets one attribute, so attributes stays a third as long as indices.
    for (size_t f = 0; f < corners.size(); ++f)
      for (size_t k = 1; k + 1 < corners[f].size(); ++k) {
        model_->indices.push_back(uint32_t(base + corners[f][0]));
        model_->indices.push_back(uint32_t(base + corners[f][k]));
        model_->indices.push_back(uint32_t(base + corners[f][k + 1]));
        model_->attributes.push_back(materialBase + faceMaterial[f]);
      }
    // The range counts triangles, not faces of the file, and its end is exclusive. Until Top runs
    // over it, these entries hold a provisional number.
    if (!ownMaterials) pendingDefaults_.push_back({firstFace, model_->attributes.size()});
    return true;
  }

  XModel* model_;
  std::string* error_;
  std::string_view file_;
  size_t* faultAt_;
  // The keys and pointers refer to the parsed tree and own nothing.
  std::map<std::string_view, const Object*> named_;
  bool anyMaterials_ = false;
  std::vector<std::pair<size_t, size_t>> pendingDefaults_;  // face ranges of meshes without materials
};

}  // namespace

XParse ParseXObjects(std::string_view file, std::vector<std::unique_ptr<XObject>>* top, std::string* error,
                     size_t* faultAt) {
  top->clear();
  std::string ignored;
  if (!error) error = &ignored;
  size_t unused = 0;
  if (!faultAt) faultAt = &unused;
  // The size is tested first because the substr calls at 8 and 12 would throw on a shorter text.
  // The four bytes at 4 are not checked.
  if (file.size() < 16 || file.substr(0, 4) != "xof ") {
    *error = "not a .x file";
    *faultAt = file.size() < 16 ? file.size() : 0;  // a header cut short, or none
    return XParse::NotX;
  }
  if (file.substr(8, 4) != "txt ") {
    *error = "only text .x files are read";
    *faultAt = 8;
    return XParse::Unsupported;
  }
  // Both sizes are read alike, since numbers in text are parsed as double in any case.
  if (file.substr(12, 4) != "0032" && file.substr(12, 4) != "0064") {
    *error = "an unknown float size";
    *faultAt = 12;
    return XParse::Unsupported;
  }
  // The parser sees the text after the 16 header bytes, so 16 is added to its offsets to make them
  // count from the start of the file.
  Parser parser(file.substr(16));
  if (!parser.File(top, error)) {
    *faultAt = 16 + parser.FaultAt();
    // Objects finished before the fault are dropped, so the caller never gets part of a tree.
    top->clear();
    return XParse::Damaged;
  }
  return XParse::Ok;
}

bool ReadXFile(const uint8_t* data, size_t size, XModel* model, std::string* error, size_t* faultAt) {
  *model = XModel();
  std::string ignored;
  if (!error) error = &ignored;
  size_t unused = 0;
  if (!faultAt) faultAt = &unused;
  // Null data is treated as an empty file and fails the header check.
  if (!data) size = 0;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::vector<std::unique_ptr<Object>> top;
  if (ParseXObjects(file, &top, error, faultAt) != XParse::Ok) return false;
  Builder builder(model, error, file, faultAt);
  // The builder appends as it goes, so the model is reset on failure and the caller gets either
  // all of it or an empty one.
  if (!builder.Top(top)) {
    *model = XModel();
    return false;
  }
  return true;
}

}  // namespace d3dx
