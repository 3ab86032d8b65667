#include "FetchCommand.h"

#include <cstdio>
#include <cstdlib>

#include "BoardProgress.h"
#include "ExitCodes.h"
#include "Net/SimNetwork.h"
#include "StorageBoard.h"

#include <Library/FileAccessLib.h>
#include <Library/NetLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace bootsim {
namespace {

struct FtpUrl {
  std::string user = "anonymous";
  std::string password;
  bool anonymous = true;
  uint16_t port = 21;
  std::string path;
};

int Usage(const std::string &message) {
  std::fprintf(stderr, "bootsim: %s (see bootsim fetch --help)\n", message.c_str());
  return kExitUsage;
}

std::string Unescape(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(char(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ftp://[user[:password]@]HOST[:PORT]/path, HOST a loopback name: the
// simulated board reaches nothing but 127.0.0.1.
bool ParseUrl(const std::string &url, FtpUrl *out, std::string *why) {
  const std::string scheme = "ftp://";
  if (url.rfind(scheme, 0) != 0) return *why = "the URL must start with ftp://", false;
  std::string rest = url.substr(scheme.size());
  size_t slash = rest.find('/');
  if (slash == std::string::npos || slash + 1 == rest.size()) return *why = "the URL names no file", false;
  std::string authority = rest.substr(0, slash);
  out->path = Unescape(rest.substr(slash + 1));
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string login = authority.substr(0, at);
    size_t colon = login.find(':');
    out->user = Unescape(login.substr(0, colon));
    out->password = colon == std::string::npos ? "" : Unescape(login.substr(colon + 1));
    out->anonymous = false;
    authority = authority.substr(at + 1);
  }
  size_t colon = authority.rfind(':');
  std::string host = authority.substr(0, colon);
  if (colon != std::string::npos) {
    char *end = nullptr;
    unsigned long port = std::strtoul(authority.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || port == 0 || port > 65535) return *why = "bad port in the URL", false;
    out->port = uint16_t(port);
  }
  if (host != "127.0.0.1" && host != "localhost") {
    return *why = "the server must be on this host (127.0.0.1 or localhost): the simulated board reaches nothing else",
           false;
  }
  if (out->path.size() > 1000) return *why = "the file name is too long", false;
  return true;
}

bool IsBoardPath(const std::string &path) {
  return (path.rfind("cfcard:/", 0) == 0 || path.rfind("ofs1:/", 0) == 0) && path.size() < 260 &&
         path.back() != '/';
}

// Makes every directory above the file, as the firmware does.
void EnsureParents(const std::string &path) {
  size_t root = path.find(":/") + 2;
  for (size_t slash = path.find('/', root); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    DirEnsure(path.substr(0, slash).c_str(), FS_O_RDWR, 0);
  }
}

}  // namespace

int RunFetchCommand(const std::vector<std::string> &args) {
  if (args.size() != 3) return Usage("fetch needs DIR ftp://user:pass@HOST:PORT/path DEVICE:/dest");
  FtpUrl url;
  std::string why;
  if (!ParseUrl(args[1], &url, &why)) return Usage(why);
  const std::string &dest = args[2];
  if (!IsBoardPath(dest)) return Usage(dest + " is not a file path on cfcard:/ or ofs1:/");
  sim::BoardSettings settings;
  if (!OpenExistingBoard(args[0], &settings)) return kExitBoardError;

  // For this run the board's view of the server, port 21 as the client
  // always dials and every passive data port, leads to the host endpoint.
  sim::NetRoute control, data;
  sim::NetRoute::Parse("127.0.0.1:21 127.0.0.1:" + std::to_string(url.port), &control, &why);
  sim::NetRoute::Parse("127.0.0.1:* 127.0.0.1:*", &data, &why);
  settings.net.routes.insert(settings.net.routes.begin(), {control, data});

  StorageBoard board(args[0], settings, StorageBoard::Card::kWritable);
  sim::Board &raw = board.Board();
  if (NetStateCreate(raw.core.CreateImageHandle("BootAgent")) == nullptr) {
    std::fprintf(stderr, "bootsim: the board is out of memory\n");
    return kExitBoardRefused;
  }
  sim::SimNetwork *network = raw.network.get();
  BoardProgress progress(raw, "fetch " + url.path, [network] { return network->Counters().bytesReceived; });
  EnsureParents(dest);
  UINT32 size = 0;
  EFI_STATUS status = FtpDownloadToFileAs("127.0.0.1", url.anonymous ? nullptr : url.user.c_str(),
                                          url.password.c_str(), url.path.c_str(), dest.c_str(), &size);
  progress.Erase();
  if (EFI_ERROR(status)) {
    std::fprintf(stderr, "bootsim: fetching %s failed (status 0x%08X)\nbootsim: firmware console:\n%s",
                 url.path.c_str(), uint32_t(status), board.Console().c_str());
    return kExitBoardRefused;
  }
  std::printf("bootsim: fetched %s: %u bytes to %s\n", url.path.c_str(), size, dest.c_str());
  return kExitDone;
}

void AddFetchCommand(tools::ToolCommandLine *commandLine, std::vector<std::string> *args) {
  CLI::App *fetch = commandLine->AddCommand(
      "fetch", "download a file onto the board by FTP",
      "Runs the firmware's own FTP client on a powered-on board and writes the\n"
      "file where FtpDownloadToFile would, creating missing directories. HOST:PORT\n"
      "is an FTP server on this host (127.0.0.1 or localhost). Exit status: 0 the\n"
      "whole file arrived, 1 the download or the write failed, 64 usage error,\n"
      "70 board directory error.\n");
  fetch->add_option("DIR ftp://user:pass@HOST:PORT/path DEVICE:/path", *args, "board, source and destination")
      ->expected(3)
      ->required();
}

}  // namespace bootsim
