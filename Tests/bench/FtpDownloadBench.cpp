// The firmware's FTP client against curl: the largest file the client
// takes (200 MiB less one receive chunk) from pure-ftpd on 127.0.0.1 into
// board memory at the download area, and the same file with curl to
// /dev/null, in the same run. Prints both throughputs and their ratio, and
// what the simulated stack did per receive. Starts and stops its own
// servers (Tests/Support/net/net-servers.sh --big).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Board/Board.h"
#include "Net/SimNetwork.h"
#include "Support/NetServers.h"

#include <Library/NetLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

const char kFile[] = "200mib.bin";

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Shell(const std::string &command) { return std::system(command.c_str()); }

}  // namespace

int main(int argc, char **argv) {
  std::string fixture = std::string(argc > 1 ? argv[1] : "/tmp") + "/ftp-bench-fixture";
  std::string script = std::string(NET_SERVERS_SCRIPT);
  if (Shell("bash " + script + " start " + fixture + " --big > /dev/null") != 0) {
    std::fprintf(stderr, "FtpDownloadBench: the servers did not start\n");
    return 1;
  }
  setenv("NET_FIXTURE_DIR", fixture.c_str(), 1);
  simtest::FtpServer server;
  std::string why;
  if (!simtest::LoadFtpServer("pureftpd", &server, &why)) {
    std::fprintf(stderr, "FtpDownloadBench: %s\n", why.c_str());
    Shell("bash " + script + " stop " + fixture);
    return 1;
  }
  double bytes = double(simtest::ReadFile(server.root + "/" + kFile).size());
  std::string url = "ftp://target:860@127.0.0.1:" + std::to_string(server.port) + "/" + kFile;
  sim::BoardSettings settings;
  settings.net = simtest::NetSettingsForServer("127.0.0.1", server.port);
  sim::Board board("", settings);
  UefiLibConstructor(nullptr, board.core.SystemTable());
  NetStateCreate(board.core.CreateImageHandle("BootAgent"));

  // The board's memory is there before any download; on the host its pages
  // appear at first touch, so a first run pays for that and is not counted.
  // The host is shared: each side runs kRounds times, interleaved, and the
  // best run of each is compared.
  const int kRounds = 5;
  int curl = Shell("curl -s -o /dev/null " + url);
  UINT32 size = 0;
  auto start = std::chrono::steady_clock::now();
  EFI_STATUS status = FtpDownloadToMemory("127.0.0.1", kFile, &size, FTP_DOWNLOAD_AREA);
  double coldSeconds = Seconds(start);
  double curlSeconds = 1e9, firmwareSeconds = 1e9;
  for (int round = 0; round < kRounds && status == EFI_SUCCESS && curl == 0; ++round) {
    start = std::chrono::steady_clock::now();
    curl = Shell("curl -s -o /dev/null " + url);
    curlSeconds = std::min(curlSeconds, Seconds(start));
    start = std::chrono::steady_clock::now();
    status = FtpDownloadToMemory("127.0.0.1", kFile, &size, FTP_DOWNLOAD_AREA);
    firmwareSeconds = std::min(firmwareSeconds, Seconds(start));
  }
  const sim::NetCounters &counters = board.network->Counters();
  Shell("bash " + script + " stop " + fixture);
  if (status != EFI_SUCCESS || double(size) != bytes || curl != 0) {
    std::fprintf(stderr, "FtpDownloadBench: download failed (status 0x%08X, %u of %.0f bytes, curl %d)\n",
                 uint32_t(status), size, bytes, curl);
    return 1;
  }
  double mib = bytes / (1 << 20);
  double receives = double(counters.tokensCompleted);
  std::printf("file: %s, %.0f bytes; best of %d runs each\n", kFile, bytes, kRounds);
  std::printf("curl to /dev/null:      %8.1f MiB/s (%.3f s)\n", mib / curlSeconds, curlSeconds);
  std::printf("firmware FTP client:    %8.1f MiB/s (%.3f s)\n", mib / firmwareSeconds, firmwareSeconds);
  std::printf("ratio firmware/curl:    %8.2f\n", curlSeconds / firmwareSeconds);
  std::printf("first firmware run (board memory touched for the first time): %.1f MiB/s\n", mib / coldSeconds);
  std::printf("stack: %.0f tokens completed, %.0f polls, %llu host receive calls (%.0f bytes each)\n", receives,
              double(counters.polls), static_cast<unsigned long long>(counters.recvCalls),
              double(counters.bytesReceived) / double(counters.recvCalls));
  return 0;
}
