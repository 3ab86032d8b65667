#include "CommandLine.h"

#include <functional>

#include "MemberIds.h"
#include <Package/PackageFormat.h>

namespace ccpack {

namespace {

using tools::ParseNumber;

std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool ParseId(const std::string &text, uint32_t *id) {
  uint64_t value;
  if (!ParseNumber(text, 0xFFFFFFFFu, &value)) return false;
  *id = uint32_t(value);
  return true;
}

// zlib, lzma, lzw, lzwN; "none" only where allowNone.
bool ParseCompression(const std::string &text, bool allowNone, Compression *method, uint32_t *lzwBits) {
  if (allowNone && text == "none") {
    *method = Compression::kNone;
  } else if (text == "zlib") {
    *method = Compression::kZlib;
  } else if (text == "lzma") {
    *method = Compression::kLzma;
  } else if (text.compare(0, 3, "lzw") == 0) {
    *method = Compression::kLzw;
    *lzwBits = kLzwDefaultBits;
    if (text.size() > 3) {
      uint64_t bits;
      if (!ParseNumber(text.substr(3), kLzwMaxBits, &bits) || bits < kLzwMinBits) return false;
      *lzwBits = uint32_t(bits);
    }
  } else {
    return false;
  }
  return true;
}

bool ParseKind(const std::string &kind, MemberSpec *request, std::string *error) {
  size_t colon = kind.find(':');
  std::string name = kind.substr(0, colon);
  if (colon != std::string::npos) {
    if (name != "fpga" && name != "cpld" && name != "logic") {
      *error = "unknown member kind '" + kind + "'";
      return false;
    }
    if (!ParseId(kind.substr(colon + 1), &request->id)) {
      *error = "bad file ID in '" + kind + "'";
      return false;
    }
    return true;
  }
  if (name == "rps") {
    request->id = RpsFileId();
  } else if (name == "basebios") {
    request->id = PACKAGE_BASE_BIOS_ID;
  } else if (name == "extbios") {
    request->id = PACKAGE_EXT_BIOS_ID;
  } else if (name == "boardtype") {
    request->id = BoardTypeFileId();
    request->isBoardList = true;
  } else if (name == "member") {
    request->isPrebuilt = true;
  } else if (name == "fpga" || name == "cpld" || name == "logic") {
    *error = "'" + name + "' needs a file ID: " + name + ":ID";
    return false;
  } else if (!ParseId(name, &request->id)) {
    *error = "unknown member kind '" + name + "'";
    return false;
  }
  return true;
}

bool ParseModifier(const std::string &modifier, MemberSpec *request, std::string *error) {
  uint64_t value;
  if (modifier == "ext") {
    request->inExtension = true;
  } else if (modifier.size() > 1 && modifier[0] == 'v' && ParseNumber(modifier.substr(1), 0xFFFFFFFFu, &value)) {
    request->version = uint32_t(value);
  } else if (!ParseCompression(modifier, false, &request->compression, &request->lzwBits)) {
    *error = "unknown modifier '/" + modifier + "'";
    return false;
  }
  if (request->isPrebuilt && modifier != "ext") {
    *error = "a complete member file (member=FILE) takes only the /ext modifier";
    return false;
  }
  return true;
}

// A check of the parse that refuses what parse refuses, with its reason.
CLI::Validator Accepting(std::function<bool(const std::string &, std::string *)> parse) {
  return CLI::Validator(
      [parse](std::string &text) {
        std::string error;
        return parse(text, &error) ? std::string() : error;
      },
      "");
}

}  // namespace

bool ParseMemberSpec(const std::string &arg, MemberSpec *request, std::string *error) {
  size_t equals = arg.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == arg.size()) {
    *error = "member '" + arg + "' is not KIND=FILE";
    return false;
  }
  *request = MemberSpec();
  std::vector<std::string> words = Split(arg.substr(0, equals), '/');
  request->kind = words[0];
  if (!ParseKind(words[0], request, error)) return false;
  for (size_t i = 1; i < words.size(); i++) {
    if (!ParseModifier(words[i], request, error)) return false;
  }
  std::string value = arg.substr(equals + 1);
  if (!request->isBoardList) {
    request->path = value;
    return true;
  }
  for (const std::string &item : Split(value, ',')) {
    uint32_t boardId;
    if (!ParseId(item, &boardId)) {
      *error = "bad board ID '" + item + "' in '" + arg + "'";
      return false;
    }
    request->boardIds.push_back(boardId);
  }
  return true;
}

bool ParseDefect(const std::string &text, PackageDefects *defects, std::string *error) {
  uint32_t id;
  if (text == "header-crc") {
    defects->headerCrc = true;
  } else if (text == "ext-table-crc") {
    defects->extTableCrc = true;
  } else if (text == "length-off-by-one") {
    defects->lengthOffByOne = true;
  } else if (text.compare(0, 11, "member-crc:") == 0 && ParseId(text.substr(11), &id)) {
    defects->memberCrcIds.push_back(id);
  } else {
    *error = "unknown defect '" + text + "'";
    return false;
  }
  return true;
}

void AddBuildCommand(tools::ToolCommandLine *commandLine, const std::string &details, BuildArgs *out) {
  CLI::App *build = commandLine->AddCommand("build", "write a package from member files", details);
  build->add_option("-o,--output", out->output, "the package to write")->required()->type_name("OUT.cc");
  build->add_flag("--extension", out->layout.allInExtension, "place every member in the extension table");
  auto addDefects = [out](const std::vector<std::string> &defects) {
    std::string unused;
    for (const std::string &defect : defects) ParseDefect(defect, &out->layout.defects, &unused);
  };
  build
      ->add_option_function<std::vector<std::string>>("--break", addDefects,
                                                      "build a broken package on purpose (may be repeated): "
                                                      "header-crc, member-crc:ID, ext-table-crc, length-off-by-one")
      ->check(Accepting([](const std::string &text, std::string *error) {
        PackageDefects scratch;
        return ParseDefect(text, &scratch, error);
      }))
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->type_name("DEFECT");
  auto addMembers = [out](const std::vector<std::string> &members) {
    std::string unused;
    for (const std::string &member : members) {
      out->members.emplace_back();
      ParseMemberSpec(member, &out->members.back(), &unused);
    }
  };
  build
      ->add_option_function<std::vector<std::string>>("MEMBER", addMembers,
                                                      "KIND[/MODIFIER...]=VALUE, in package order")
      ->required()  // a package of nothing is a header no board can boot
      ->check(Accepting([](const std::string &text, std::string *error) {
        MemberSpec scratch;
        return ParseMemberSpec(text, &scratch, error);
      }))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void AddInfoCommand(tools::ToolCommandLine *commandLine, const std::string &details, InfoArgs *out) {
  CLI::App *info = commandLine->AddCommand("info", "print a package and check every rule the board checks", details);
  info->add_option("FILE.cc", out->path, "the package")->required();
}

void AddMakeBiosCommand(tools::ToolCommandLine *commandLine, const std::string &details, MakeBiosArgs *out) {
  CLI::App *bios = commandLine->AddCommand("make-bios", "write a 1 MiB BIOS image with its version", details);
  bios->add_option("--version", out->bios.version, "the version text, up to 255 characters")
      ->required()
      ->type_name("TEXT");
  bios->add_option("-o,--output", out->output, "the image to write")->required()->type_name("FILE");
  CLI::Option *field = bios->add_option("--field", out->bios.fieldText,
                                        "the 12-byte version field (default: the version text's first 12)")
                           ->type_name("TEXT");
  tools::AddNumberOption(bios, "--fill", &out->bios.fill, 0, 0xFF, "every other byte (default 0xFF)")
      ->type_name("BYTE");
  bios->callback([out, field] {
    if (field->count() == 0) out->bios.fieldText = out->bios.version.substr(0, kBiosVersionFieldSize);
  });
}

void AddMakeLogicCommand(tools::ToolCommandLine *commandLine, const std::string &details, MakeLogicArgs *out) {
  CLI::App *logic = commandLine->AddCommand("make-logic", "write a complete logic member file", details);
  tools::AddNumberOption(logic, "--version", &out->logic.version, 0, 0xFF, "the version byte")
      ->required()
      ->type_name("BYTE");
  logic->add_option("-o,--output", out->output, "the member file to write")->required()->type_name("FILE");
  tools::AddNumberOption(logic, "--id", &out->logic.id, 0, 0xFFFFFFFFu, "the file ID (default 0x10000011)")
      ->type_name("ID");
  auto compression = [out](const std::string &text) {
    ParseCompression(text, true, &out->logic.compression, &out->logic.lzwBits);
  };
  logic->add_option_function<std::string>("--compress", compression, "lzma (default), zlib, lzw[N] or none")
      ->check(Accepting([](const std::string &text, std::string *error) {
        Compression method;
        uint32_t bits;
        if (ParseCompression(text, true, &method, &bits)) return true;
        *error = "unknown compression '" + text + "'";
        return false;
      }))
      ->type_name("METHOD");
  tools::AddNumberOption(logic, "--size", &out->logic.size, 1, kMaxLogicSize,
                         "bytes of stand-in bitstream before compression (default 0x10000)");
}

}  // namespace ccpack
