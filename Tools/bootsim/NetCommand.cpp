/*
 * Shows and changes the net_* settings of a board directory. The first argument is the directory.
 * Each later KEY=VALUE gets the net_ prefix and goes to settings.net.ParseKey. The settings are
 * saved only when at least one change was given, and the resulting network settings are always
 * printed to stdout.
 */
#include "NetCommand.h"

#include <cstdio>

#include "Board/BoardDirectory.h"
#include "ExitCodes.h"
#include "StorageBoard.h"

namespace bootsim {

int RunNetCommand(const std::vector<std::string> &args) {
  auto usage = [](const std::string &message) {
    std::fprintf(stderr, "bootsim: %s (see bootsim net --help)\n", message.c_str());
    return int(kExitUsage);
  };
  if (args.empty()) return usage("net needs DIR");
  sim::BoardSettings settings;
  // 70 is the board directory error status named in the command's help.
  if (!OpenExistingBoard(args[0], &settings)) return 70;
  for (size_t i = 1; i < args.size(); ++i) {
    size_t eq = args[i].find('=');
    if (eq == std::string::npos) return usage("net settings are KEY=VALUE, e.g. nics=2");
    // Example: "nics=2" gives key "net_nics" and value "2".
    std::string key = "net_" + args[i].substr(0, eq);
    std::string value = args[i].substr(eq + 1);
    std::string error;
    // "routes=none" clears every route instead of being parsed as a value.
    if (key == "net_routes" && value == "none") {
      settings.net.routes.clear();
    } else if (!settings.net.ParseKey(key, value, &error)) {
      return usage(error);
    }
  }
  std::string error;
  // With only DIR given, the settings file is never rewritten.
  if (args.size() > 1 && !settings.Save(sim::BoardFilePath(args[0], sim::kBoardSettingsFile), &error)) {
    std::fprintf(stderr, "bootsim: %s\n", error.c_str());
    return 70;
  }
  std::fputs(settings.net.Format().c_str(), stdout);
  return 0;
}

void AddNetCommand(tools::ToolCommandLine *commandLine, std::vector<std::string> *args) {
  CLI::App *net = commandLine->AddCommand(
      "net", "show or change the board's network settings",
      "Without settings, prints the board's network settings (the net_* keys of\n"
      "board.txt); KEY=VALUE settings (the keys without net_) change them. See\n"
      "bootsim --help for the keys. Exit status: 0 done, 64 usage error, 70 board\n"
      "directory error.\n");
  net->add_option("DIR [KEY=VALUE]...", *args, "the board directory, then the settings")->required();
}

}  // namespace bootsim
