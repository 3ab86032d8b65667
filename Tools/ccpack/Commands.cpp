/*
 * Runs ccpack's four commands from their parsed option records, and each command returns a process
 * exit code. `build` turns each MemberSpec into a member file through PrepareMember, hands the
 * whole set to WritePackage and writes the result. `info` reads a package and lets InspectPackage
 * print its report. `make-bios` and `make-logic` each build one image and write it out. Every
 * failing step goes through Fail.
 */
#include "Commands.h"

#include <cstdio>

#include <fmt/format.h>

#include "ByteOrder.h"
#include "FileIo.h"
#include "MemberFile.h"
#include "PackageInspector.h"
#include <Package/PackageFormat.h>

namespace ccpack {

namespace {

// Prints the message on stderr and returns kExitUsage, so I/O, member and layout errors all end
// with the same exit code.
int Fail(const std::string &message) {
  fmt::print(stderr, "ccpack: {}\n", message);
  return kExitUsage;
}

// Reads, compresses and wraps one member in its program header.
bool PrepareMember(const MemberSpec &request, PackageMember *member, std::string *error) {
  std::vector<uint8_t> content;
  // A boardtype member reads no file: its body is each board ID as a little-endian 32-bit word, so
  // IDs 3 and 7 give the 8 bytes 03 00 00 00 07 00 00 00.
  if (request.isBoardList) {
    content.resize(request.boardIds.size() * 4);
    for (size_t i = 0; i < request.boardIds.size(); i++) PutLe32(content.data() + 4 * i, request.boardIds[i]);
  } else if (!ReadWholeFile(request.path, &content, error)) {
    return false;
  }
  member->inExtension = request.inExtension;
  // A prebuilt member file is taken as it stands. Only its length field is checked, and its ID
  // comes from its own header, so request.id, version and compression play no part.
  if (request.isPrebuilt) {
    if (!CheckMemberFile(content, error)) {
      *error = request.path + ": " + *error;
      return false;
    }
    member->id = MemberFileId(content);
    member->file = std::move(content);
    return true;
  }
  if (content.empty() && request.compression == Compression::kLzw) {
    // The .Z stream of nothing holds no first code, which the board's
    // decoder refuses.
    fmt::print(stderr, "ccpack: warning: {} is empty; the board cannot expand an empty lzw body\n", request.kind);
  }
  std::vector<uint8_t> body;
  if (!Compress(request.compression, request.lzwBits, content, &body, request.kind, error)) return false;
  // The check keeps header plus body within a 32-bit length, which the slot's ulFileLen must hold
  // later.
  if (body.size() > 0xFFFFFFFFu - PROGRAM_HEADER_SIZE) {
    *error = request.kind + ": member larger than 4 GiB";
    return false;
  }
  ProgramHeaderFields fields;
  fields.id = request.id;
  fields.version = request.version;
  fields.compressionType = uint32_t(request.compression);
  member->id = request.id;
  member->file = MakeMemberFile(fields, body);
  return true;
}

}  // namespace

int RunBuild(const BuildArgs &args) {
  // There is one PackageMember per spec, in command-line order. The first member that fails stops
  // the build before any output is written.
  std::vector<PackageMember> members(args.members.size());
  std::string error;
  for (size_t i = 0; i < args.members.size(); i++) {
    if (!PrepareMember(args.members[i], &members[i], &error)) return Fail(error);
  }
  std::vector<uint8_t> package;
  if (!WritePackage(std::move(members), args.layout, &package, &error)) return Fail(error);
  if (!WriteWholeFile(args.output, package, &error)) return Fail(error);
  return kExitOk;
}

int RunInfo(const InfoArgs &args) {
  std::vector<uint8_t> package;
  std::string error;
  if (!ReadWholeFile(args.path, &package, &error)) return Fail(error);
  std::vector<std::string> problems = InspectPackage(package, args.path, stdout);
  // Warnings alone still yield kExitOk; only problems give kExitInconsistent.
  return problems.empty() ? kExitOk : kExitInconsistent;
}

int RunMakeBios(const MakeBiosArgs &args) {
  std::vector<uint8_t> image;
  std::string error;
  if (!MakeBiosImage(args.bios, &image, &error)) return Fail(error);
  if (!WriteWholeFile(args.output, image, &error)) return Fail(error);
  return kExitOk;
}

int RunMakeLogic(const MakeLogicArgs &args) {
  std::vector<uint8_t> member;
  std::string error;
  if (!MakeLogicMember(args.logic, &member, &error)) return Fail(error);
  if (!WriteWholeFile(args.output, member, &error)) return Fail(error);
  return kExitOk;
}

}  // namespace ccpack
