// bootsim's file commands: put, get, ls and rm on a board's "cfcard:" and
// "ofs1:", done by the firmware itself (the storage drivers loaded, then
// the file API and the kvfs driver protocol BootAgent uses).
#pragma once

#include <string>

#include "Common/ToolCommandLine.h"

namespace bootsim {

struct FileRequest {
  std::string directory;  // the board
  std::string local;      // put: the file to copy; get: where to write it
  std::string path;       // DEVICE:/path on the board
};

// Adds put, get, ls and rm; a parse fills *request.
void AddFileCommands(tools::ToolCommandLine *commandLine, FileRequest *request);

bool IsFileCommand(const std::string &command);

int RunFileCommand(const std::string &command, const FileRequest &request);

}  // namespace bootsim
