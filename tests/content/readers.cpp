/*
 * Turns picture and mesh files into plain arrays that can be measured, and does the rotation
 * arithmetic for placing the meshes. Each reader loads the whole file through ReadBytes and
 * reports success in the ok flag of its result, so callers look there first. Both picture formats
 * end as RGBA with the top row first, the layout that WritePng passes on. The mesh reader moves
 * three cursors through one string, because a vertex's position, normal and texture pair stand in
 * separate blocks.
 */
#include "readers.h"

#include <jpeglib.h>
#include <png.h>

#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace content_test {

// The environment variable wins over the directory compiled in, even when it is set to an empty
// string.
std::filesystem::path RunDir()
{
    const char* env = std::getenv("GAME_RUN_DIR");
    return env ? std::filesystem::path(env) : std::filesystem::path(CONTENT_RUN_DIR);
}

// A file that cannot be opened gives an empty vector, just like an empty file, so callers judge by
// the size.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {
struct JpegError {
    // Must stay the first member: libjpeg hands back only a pointer to mgr, and OnJpegError casts
    // it to the whole struct.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
// libjpeg requires that error_exit does not return, and its default one ends the process. The jump
// goes back to the setjmp in ReadJpeg.
void OnJpegError(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
} // namespace

Picture ReadJpeg(const std::filesystem::path& path)
{
    Picture pic;
    const std::vector<uint8_t> data = ReadBytes(path);
    if (data.empty())
        return pic;
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    // Has to follow jpeg_std_error, which fills in every handler and would overwrite this one.
    err.mgr.error_exit = OnJpegError;
    // Set before the first decoder call, so that an error in any of them has somewhere to land. A
    // partly filled pic is dropped for an empty one.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Picture{};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Belongs between these two calls: reading the header sets a default, and starting fixes the
    // choice. Greyscale files also come out as three bytes per pixel, as row expects.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    pic.width = static_cast<int>(cinfo.output_width);
    pic.height = static_cast<int>(cinfo.output_height);
    pic.depth = 24;
    pic.rgba.resize(static_cast<size_t>(pic.width) * pic.height * 4);
    std::vector<uint8_t> row(static_cast<size_t>(pic.width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, which advances output_scanline.
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int x = 0; x < pic.width; ++x) {
            uint8_t* p = &pic.rgba[(static_cast<size_t>(y) * pic.width + x) * 4];
            p[0] = row[x * 3];
            p[1] = row[x * 3 + 1];
            p[2] = row[x * 3 + 2];
            p[3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    pic.ok = true;
    return pic;
}

Picture ReadTga(const std::filesystem::path& path)
{
    Picture pic;
    const std::vector<uint8_t> d = ReadBytes(path);
    if (d.size() < 18)
        return pic;
    const int idLength = d[0], mapType = d[1], type = d[2];
    const int mapLength = d[5] | d[6] << 8, mapBits = d[7];
    // Sizes are stored low byte first: bytes 0 and 2 make 0 | 2 << 8 = 512.
    const int w = d[12] | d[13] << 8, h = d[14] | d[15] << 8, depth = d[16];
    const bool topDown = (d[17] & 0x20) != 0;
    // Type 2 is uncompressed true colour; other types return with ok false.
    if (type != 2 || (depth != 24 && depth != 32))
        return pic;
    // Pixels follow the 18-byte header, the ID text and the colour map, if there is one. Map
    // entries take whole bytes, so 15 bits count as (15 + 7) / 8 = 2.
    const size_t start = 18 + idLength + (mapType ? mapLength * ((mapBits + 7) / 8) : 0);
    const size_t bpp = depth / 8;
    // Refuses a truncated file, which keeps the pixel reads below within the data.
    if (d.size() < start + static_cast<size_t>(w) * h * bpp)
        return pic;
    pic.width = w;
    pic.height = h;
    pic.depth = depth;
    pic.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (int row = 0; row < h; ++row) {
        // Without the top-down flag the file starts at the bottom row: with h 4, row 0 goes to y
        // 3.
        const int y = topDown ? row : h - 1 - row;
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &d[start + (static_cast<size_t>(row) * w + x) * bpp];
            uint8_t* p = &pic.rgba[(static_cast<size_t>(y) * w + x) * 4];
            // TGA stores blue, green, red, so the order is reversed here.
            p[0] = s[2];
            p[1] = s[1];
            p[2] = s[0];
            p[3] = bpp == 4 ? s[3] : 255;
        }
    }
    pic.ok = true;
    return pic;
}

Picture ReadPicture(const std::filesystem::path& path)
{
    // The comparison is exact, so every extension other than a lower-case .jpg goes to the TGA
    // reader.
    return path.extension() == ".jpg" ? ReadJpeg(path) : ReadTga(path);
}

bool WritePng(const std::filesystem::path& path, const Picture& pic)
{
    std::filesystem::create_directories(path.parent_path());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pic.width);
    image.height = static_cast<png_uint_32>(pic.height);
    image.format = PNG_FORMAT_RGBA;
    // The stride of 0 tells libpng that rows are packed without gaps, so rgba must hold width *
    // height * 4 bytes.
    return png_image_write_to_file(&image, path.c_str(), 0, pic.rgba.data(), 0, nullptr) != 0;
}

namespace {
// With row vectors the left matrix acts first, so Mul(a, b) turns by a and then by b.
M3 Mul(const M3& a, const M3& b)
{
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}
// Rows are the images of the axes: RotX(pi / 2) takes (0, 1, 0) to (0, 0, 1).
M3 RotX(float a) { return {{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}}; }
M3 RotY(float a) { return {{{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}}}; }
M3 RotZ(float a) { return {{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }
} // namespace

M3 ObjectTurn(float rx, float ry, float rz)
{
    if (rx == 0 && rz == 0)
        return RotY(ry);
    return Mul(Mul(RotZ(rz), RotX(rx)), RotY(ry));
}

Vec Turn(Vec v, const M3& m)
{
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}

// The .x walk: search "Mesh " and its '{', read the vertex count and the vertices, the
// face count and the faces, then the normals and their faces from "MeshNormals {", and
// one texture-coordinate pair per vertex after the count of "MeshTextureCoords".
namespace {
struct Cursor {
    // A reference, so the string must outlive the cursor; several cursors can walk it
    // independently.
    const std::string& s;
    size_t i;
    // Stops at the start of the marker, not past it, and stays put when there is none.
    bool Find(const char* marker)
    {
        const size_t at = s.find(marker, i);
        if (at == std::string::npos)
            return false;
        i = at;
        return true;
    }
    bool ToNumberStart()
    {
        while (i < s.size() && s[i] != '-' && !std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        return i < s.size();
    }
    bool ToDigit()
    {
        while (i < s.size() && !std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        return i < s.size();
    }
    // Leaves the cursor on the stop character, which Real then steps over so that calls can follow
    // one another directly.
    std::string Token(const char* stops)
    {
        const size_t at = s.find_first_of(stops, i);
        const size_t end = at == std::string::npos ? s.size() : at;
        std::string t = s.substr(i, end - i);
        i = end;
        return t;
    }
    double Real(const char* stops = ";")
    {
        const std::string t = Token(stops);
        if (i < s.size())
            ++i;
        return std::strtod(t.c_str(), nullptr);
    }
};
} // namespace

XMesh ReadXMesh(const std::filesystem::path& path)
{
    XMesh m;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const std::string s(bytes.begin(), bytes.end());
    if (s.rfind("xof 0302txt 0032", 0) != 0) {
        m.error = "no text .x header";
        return m;
    }
    Cursor v{s, 0};
    // The space in the marker keeps it from matching MeshNormals or MeshTextureCoords.
    if (!v.Find("Mesh ") || !v.Find("{") || !v.ToDigit()) {
        m.error = "no Mesh";
        return m;
    }
    const int nv = std::atoi(v.Token(";").c_str());
    if (nv <= 0 || nv > 65535) {
        m.error = "bad vertex count";
        return m;
    }
    // A second cursor looks ahead to the texture pairs while v stays at the vertices. It rests on
    // the semicolon after the count, so the next number is the first u.
    Cursor t{s, v.i};
    if (!t.Find("MeshTextureCoords") || !t.Find(";")) {
        m.error = "no texture coordinates";
        return m;
    }
    m.vertices.resize(nv);
    for (int k = 0; k < nv; ++k) {
        if (!v.ToNumberStart() || !t.ToNumberStart()) {
            m.error = "vertex data ends early";
            return m;
        }
        XVertex& x = m.vertices[k];
        x.p.x = static_cast<float>(v.Real());
        x.p.y = static_cast<float>(v.Real());
        x.p.z = static_cast<float>(v.Real());
        x.u = static_cast<float>(t.Real());
        x.v = static_cast<float>(t.Real());
    }
    if (!v.ToDigit()) {
        m.error = "no face count";
        return m;
    }
    const int nf = std::atoi(v.Token(";").c_str());
    Cursor n{s, v.i};
    if (!n.Find("MeshNormals {") || !n.ToNumberStart()) {
        m.error = "no normals";
        return m;
    }
    const int nn = std::atoi(n.Token(";").c_str());
    // Steps over the semicolon on which Token stopped.
    ++n.i;
    std::vector<Vec> normals(nn > 0 ? nn : 0);
    for (Vec& q : normals) {
        n.ToNumberStart();
        q.x = static_cast<float>(n.Real());
        q.y = static_cast<float>(n.Real());
        q.z = static_cast<float>(n.Real());
    }
    // Passes over the face count of the normals block, leaving the first face's corner count as
    // the next number.
    n.ToNumberStart();
    n.Find(";");
    for (int f = 0; f < nf; ++f) {
        // Each face is read as four numbers, the corner count and three indices: "3;0,1,2;" gives
        // 3, 0, 1, 2.
        std::array<int, 4> c{}, cn{};
        for (int& q : c) {
            v.ToNumberStart();
            q = static_cast<int>(v.Real(",;"));
        }
        for (int& q : cn) {
            n.ToNumberStart();
            q = static_cast<int>(n.Real(",;"));
        }
        m.cornerCounts.push_back(c[0]);
        for (int k = 1; k < 4; ++k) {
            // Checked before either index is used. On failure the mesh keeps what was read so far,
            // with ok still false.
            if (c[k] < 0 || c[k] >= nv || cn[k] < 0 || cn[k] >= nn) {
                m.error = "face index out of range";
                return m;
            }
            // Normals have their own indices in the file but are stored per vertex here, so a
            // vertex shared by several faces keeps the one from the last face.
            m.vertices[c[k]].n = normals[cn[k]];
        }
        m.triangles.push_back({c[1], c[2], c[3]});
    }
    // A face count of zero also ends here, with ok true and no triangles.
    m.ok = true;
    return m;
}

} // namespace content_test
