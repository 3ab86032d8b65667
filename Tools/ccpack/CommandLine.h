// ccpack's four commands on the tools' command line: each Add*Command adds
// one command whose parse fills a plain option record. Member arguments,
// defects and compression names are checked during the parse, so a parse
// that succeeds leaves records the commands can use as they are.
#ifndef CCPACK_COMMAND_LINE_H_
#define CCPACK_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "Common/ToolCommandLine.h"
#include "Compressors.h"
#include "PackageWriter.h"
#include "TestMembers.h"

namespace ccpack {

// One member argument of `build`: KIND[/MODIFIER...]=VALUE.
struct MemberSpec {
  std::string kind;  // as written, for messages
  uint32_t id = 0;
  std::string path;               // the file (all kinds but boardtype)
  std::vector<uint32_t> boardIds;  // boardtype
  bool isBoardList = false;
  bool isPrebuilt = false;  // member=FILE: a complete member file
  Compression compression = Compression::kNone;
  uint32_t lzwBits = kLzwDefaultBits;
  uint32_t version = 0;
  bool inExtension = false;
};

struct BuildArgs {
  std::string output;
  std::vector<MemberSpec> members;
  PackageLayoutOptions layout;
};

struct InfoArgs {
  std::string path;
};

struct MakeBiosArgs {
  std::string output;
  BiosImageOptions bios;
};

struct MakeLogicArgs {
  std::string output;
  LogicImageOptions logic;
};

// On failure *error says why.
bool ParseMemberSpec(const std::string &arg, MemberSpec *request, std::string *error);
// header-crc, ext-table-crc, length-off-by-one or member-crc:ID, added to *defects.
bool ParseDefect(const std::string &text, PackageDefects *defects, std::string *error);

// details: the command's section of the manual, shown by its --help.
void AddBuildCommand(tools::ToolCommandLine *commandLine, const std::string &details, BuildArgs *out);
void AddInfoCommand(tools::ToolCommandLine *commandLine, const std::string &details, InfoArgs *out);
void AddMakeBiosCommand(tools::ToolCommandLine *commandLine, const std::string &details, MakeBiosArgs *out);
void AddMakeLogicCommand(tools::ToolCommandLine *commandLine, const std::string &details, MakeLogicArgs *out);

}  // namespace ccpack

#endif  // CCPACK_COMMAND_LINE_H_
