// lobby-client: hands a game lobby connection settings over the user's lobby socket.
//
//   lobby-client [--host | --join HOST[:PORT]] [--name PLAYER] [--session NAME]
//                [--port PORT] [--max N] [--launch PROGRAM [ARGUMENTS...]]
//
// With --launch the client starts PROGRAM and gives it the settings as it starts;
// without it, the settings go to a running game that waits for a lobby connection.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "lobby_wire.h"

namespace {

// The game's application identifier.
DEFINE_GUID(kGameApplication, 0x2D6D17EC, 0xEFEF, 0xA499, 0x20, 0x00, 0x00, 0x02, 0x01, 0x07, 0x00, 0x03);

int Usage() {
  std::fprintf(stderr,
               "usage: lobby-client [--host | --join HOST[:PORT]] [--name PLAYER] [--session NAME]\n"
               "                    [--port PORT] [--max N] [--launch PROGRAM [ARGUMENTS...]]\n");
  return 2;
}

bool ParsePort(const char* s, uint16_t& port) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < 1 || v > 65535) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  dplay8::LobbySettings s;
  s.host = true;
  s.application = kGameApplication;
  s.maxPlayers = 2;
  s.sessionName = L"Lobby Game";
  std::vector<char*> launch;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--host") {
      s.host = true;
    } else if (a == "--join" && more) {
      s.host = false;
      std::string target = argv[++i];
      size_t colon = target.rfind(':');
      if (colon != std::string::npos) {
        if (!ParsePort(target.c_str() + colon + 1, s.hostPort)) return Usage();
        target.resize(colon);
      }
      if (target.empty()) return Usage();
      s.hostName = target;
    } else if (a == "--name" && more) {
      s.hasPlayerName = true;
      s.playerName = dplay8::Widen(argv[++i]);
    } else if (a == "--session" && more) {
      s.sessionName = dplay8::Widen(argv[++i]);
    } else if (a == "--port" && more) {
      if (!ParsePort(argv[++i], s.devicePort)) return Usage();
    } else if (a == "--max" && more) {
      s.maxPlayers = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--launch" && more) {
      for (++i; i < argc; ++i) launch.push_back(argv[i]);
    } else {
      return Usage();
    }
  }

  if (launch.empty()) {
    std::string which;
    if (!dplay8::OfferToRunningProgram(s, &which)) {
      std::fprintf(stderr, "lobby-client: no game is waiting for a lobby connection\n");
      return 1;
    }
    std::printf("lobby-client: settings taken by %s\n", which.c_str());
    return 0;
  }

  std::string folder = dplay8::LobbyFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "lobby-client: no private runtime folder for the lobby socket\n");
    return 1;
  }
  std::string path = folder + "/client-" + std::to_string(getpid()) + ".sock";
  int listenFd = dplay8::ListenLobbySocket(path);
  if (listenFd < 0) {
    std::fprintf(stderr, "lobby-client: cannot listen on %s\n", path.c_str());
    return 1;
  }
  launch.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(listenFd);
    setenv(dplay8::kLobbySocketVariable, path.c_str(), 1);
    execvp(launch[0], launch.data());
    std::perror("lobby-client: exec");
    _exit(127);
  }
  int result = 1;
  if (child > 0) {
    // Wait for the program to ask, as long as it runs (at most 30 s).
    int fd = -1;
    for (int waited = 0; fd < 0 && waited < 30000; waited += 200) {
      fd = dplay8::AcceptLobbyConnection(listenFd, 200);
      int status;
      if (fd < 0 && waitpid(child, &status, WNOHANG) == child) break;
    }
    if (fd >= 0 && dplay8::SendLobbySettings(fd, s, 30000)) {
      std::printf("lobby-client: settings taken by process %d\n", static_cast<int>(child));
      result = 0;
    } else {
      std::fprintf(stderr, "lobby-client: the program did not take the settings\n");
    }
    if (fd >= 0) close(fd);
  }
  close(listenFd);
  unlink(path.c_str());
  return result;
}
