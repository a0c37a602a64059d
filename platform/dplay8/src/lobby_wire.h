// The lobby's local connection: the settings a lobby client hands a program, the folder
// of the sockets and the framing on them. Shared by the lobbied application and the
// lobby client in tools/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace dplay8 {

struct LobbySettings {
  bool host = false;            // the program hosts; otherwise it joins hostName:hostPort
  DWORD sessionFlags = 0;
  GUID instance{};
  GUID application{};
  DWORD maxPlayers = 0;
  std::wstring sessionName;
  std::string hostName;
  uint16_t hostPort = 0;
  uint16_t devicePort = 0;      // 0: the provider's default
  bool hasPlayerName = false;
  std::wstring playerName;
};

// The environment variable through which a lobby client that starts a program names the
// socket where it waits for that program.
constexpr const char* kLobbySocketVariable = "DPLAY8_LOBBY_SOCKET";

// The folder of the lobby sockets, created for this user alone (mode 0700):
// $XDG_RUNTIME_DIR/dplay8-lobby, else /tmp/dplay8-lobby-<uid>. Empty when it cannot be
// made safely (it exists but is not ours, not a folder, or open to others).
std::string LobbyFolder();

std::vector<uint8_t> EncodeLobbySettings(const LobbySettings& s);
bool DecodeLobbySettings(const uint8_t* data, size_t size, LobbySettings& s);

// A listening Unix socket at path, readable and writable by this user only. -1 on failure.
int ListenLobbySocket(const std::string& path);
// Connects to a lobby socket whose other end runs as this user. -1 on failure.
int ConnectLobbySocket(const std::string& path);
// Accepts one connection within timeoutMs, from this user only. -1 otherwise.
int AcceptLobbyConnection(int listenFd, int timeoutMs);

// One framed settings record, then the receiver's one-byte answer.
bool SendLobbySettings(int fd, const LobbySettings& s, int timeoutMs);
bool ReceiveLobbySettings(int fd, LobbySettings& s, int timeoutMs);
bool SendLobbyAck(int fd);

// Hands the settings to the first running program that made itself available; the path
// of its socket goes to *which.
bool OfferToRunningProgram(const LobbySettings& s, std::string* which);

}  // namespace dplay8
