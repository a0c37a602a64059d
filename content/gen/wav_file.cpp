/*
 * Builds a complete mono WAVE file in memory, a 44-byte header followed by 16-bit samples, and
 * then writes it out in one call.
 */
#include "wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

namespace snd {
namespace {

// Lowest byte first, as RIFF wants, whatever the host's byte order: 0x01020304 goes out as 04 03
// 02 01.
void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutU16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

void WriteWaveFile(const std::filesystem::path& file, const std::vector<float>& samples,
                   int sampleRate)
{
    const uint16_t channels = 1;
    const uint16_t bits = 16;
    const uint16_t blockAlign = channels * bits / 8;
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size()) * blockAlign;

    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    // The RIFF size leaves out its own 8 leading bytes: 1000 samples give 2000 data bytes, 2036
    // here and a 2044-byte file.
    PutU32(out, 36 + dataBytes);
    out += "WAVE";
    out += "fmt ";
    PutU32(out, 16);
    PutU16(out, 1);  // PCM
    PutU16(out, channels);
    PutU32(out, static_cast<uint32_t>(sampleRate));
    PutU32(out, static_cast<uint32_t>(sampleRate) * blockAlign);
    PutU16(out, blockAlign);
    PutU16(out, bits);
    out += "data";
    PutU32(out, dataBytes);
    for (float s : samples) {
        // Clamping first keeps the product inside int16_t; 1 becomes 32767, -1 becomes -32767 and
        // 0.5 rounds up to 16384.
        const float c = std::clamp(s, -1.0f, 1.0f);
        const auto v = static_cast<int16_t>(std::lround(c * 32767.0f));
        PutU16(out, static_cast<uint16_t>(v));
    }

    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + file.string());
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!f) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace snd
