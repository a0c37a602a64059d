// The platform layer's readers of outside bytes that need no device: the wave and MIDI
// decoders of the sound layer, the vertex shader token check of the Direct3D layer (a
// compiled shader file is handed to it as read), and the lobby socket's framing and its
// settings record. Shared by the bounded test, the fuzz targets and the seed writer.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <d3dx8.h>

#include "content.h"
#include "lobby_wire.h"
#include "sound_files.h"
#include "vshader.h"

namespace platformfuzz {

using Bytes = std::vector<uint8_t>;

inline void Expect(bool sound, const char* what) {
  if (sound) return;
  std::fprintf(stderr, "fault: %s\n", what);
  std::abort();
}

// A decoded wave holds whole stereo frames; a decoded MIDI file's events are in order and
// its system-exclusive events lie inside their bodies.
inline void Wave(const uint8_t* data, size_t size) {
  const Bytes copy(data, data + size);
  dmusic::WaveContent w;
  if (dmusic::DecodeWave(copy.data(), copy.size(), w)) Expect(w.samples.size() == w.frames * 2, "a wave of broken frames");
}

inline void Midi(const uint8_t* data, size_t size) {
  const Bytes copy(data, data + size);
  dmusic::MidiContent m;
  if (!dmusic::DecodeMidi(copy.data(), copy.size(), m)) return;
  uint32_t tick = 0;
  for (const dmusic::MidiEvent& e : m.events) {
    Expect(e.tick >= tick, "MIDI events out of order");
    tick = e.tick;
    if (e.kind == dmusic::MidiEvent::SysEx)
      Expect(e.value <= m.sysex.size() && e.length <= m.sysex.size() - e.value, "a system-exclusive event outside its bodies");
  }
}

// A token file as the game reads it: whole words, then the end token after them.
inline void ShaderTokens(const uint8_t* data, size_t size) {
  std::vector<DWORD> tokens(size / 4 + 1, 0x0000FFFF);
  if (size >= 4) std::memcpy(tokens.data(), data, size & ~size_t{3});
  std::string body;
  d3d8gl::TranslateVertexShader(tokens.data(), tokens.size(), &body);
}

// The bytes as a lobby client's frame on the socket, then the settings record alone.
inline void LobbyWire(const uint8_t* data, size_t size) {
  int fds[2];
  Expect(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "no socket pair");
  const size_t sent = size < 64 * 1024 ? size : 64 * 1024;  // within the socket's buffer
  if (sent) Expect(::write(fds[1], data, sent) == static_cast<ssize_t>(sent), "the frame was not written");
  ::close(fds[1]);
  dplay8::LobbySettings s;
  dplay8::ReceiveLobbySettings(fds[0], s, 1000);
  ::close(fds[0]);
  const Bytes copy(data, data + size);
  if (dplay8::DecodeLobbySettings(copy.data(), copy.size(), s)) {
    const Bytes again = dplay8::EncodeLobbySettings(s);
    dplay8::LobbySettings t;
    Expect(dplay8::DecodeLobbySettings(again.data(), again.size(), t) && t.sessionName == s.sessionName &&
               t.hostName == s.hostName && t.playerName == s.playerName,
           "lobby settings do not survive their own encoding");
  }
}

// Seeds built in code.
inline std::vector<Bytes> WaveSeeds() {
  return {sound_files::SineWave(22050, 0.01, 440, 0.5f), sound_files::ConstantWave(44100, 0.005, 0.25f),
          sound_files::Wave16(8000, 1, {0.1f, -0.2f, 0.3f})};
}
inline std::vector<Bytes> MidiSeeds() {
  const Bytes smf = sound_files::Melody(4, 120);
  return {smf, sound_files::Rmid(smf)};
}
inline Bytes Assemble(const std::string& text) {
  ID3DXBuffer *code = nullptr, *errors = nullptr;
  Bytes out;
  if (SUCCEEDED(D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), 0, nullptr, &code, &errors))) {
    const auto* p = static_cast<const uint8_t*>(code->GetBufferPointer());
    out.assign(p, p + code->GetBufferSize());
    code->Release();
  }
  if (errors) errors->Release();
  return out;
}
inline std::vector<Bytes> ShaderSeeds() {
  const char* sources[] = {"vs.1.1\nm4x4 oPos, v0, c0\nmov oD0, c4\nmov oT0.xy, v2\n",
                           "vs.1.1\ndp3 r0.x, v1, c4\nmax r0.x, r0.x, c5.x\nmov a0.x, v2.z\nmad oD0, r0.x, c[a0.x + 8], c6\n"
                           "rcp r1.w, v0.x\nexpp r2, r1.w\nlit r3, -r2.yxzw\nmov oFog, r3.y\nm4x4 oPos, v0, c0\n"};
  std::vector<Bytes> seeds;
  for (const char* text : sources) seeds.push_back(Assemble(text));
  return seeds;
}
inline std::vector<Bytes> LobbySeeds() {
  dplay8::LobbySettings join;
  join.hostName = "127.0.0.1";
  join.hostPort = 2302;
  join.hasPlayerName = true;
  join.playerName = L"Gold";
  dplay8::LobbySettings host;
  host.host = true;
  host.maxPlayers = 2;
  host.sessionName = L"Evening";
  std::vector<Bytes> seeds;
  for (const auto& s : {join, host}) {
    const Bytes body = dplay8::EncodeLobbySettings(s);
    Bytes frame = {'D', 'P', 'L', '8'};
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    frame.insert(frame.end(), body.begin(), body.end());
    seeds.push_back(frame);
    seeds.push_back(body);
  }
  return seeds;
}

}  // namespace platformfuzz
