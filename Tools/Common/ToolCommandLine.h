// The command-line conventions of the host tools, on CLI11: one command per
// run; `TOOL --help` prints the tool's manual and `TOOL COMMAND --help` the
// command's own arguments and options; every usage error is one line on
// stderr, "TOOL: MESSAGE (see TOOL COMMAND --help)", and ends the run with
// the tool's usage exit status.
#pragma once

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "Common/ParseNumber.h"

namespace tools {

class ToolCommandLine {
 public:
  // manual: the text of `TOOL --help`.
  ToolCommandLine(const std::string &tool, const std::string &manual, int usageExit);

  // A command with its one-line summary; details (output, exit status) go
  // to the footer of its --help.
  CLI::App *AddCommand(const std::string &name, const std::string &summary, const std::string &details = "");

  // True when a command is to run. Otherwise *exitCode is 0 after a help
  // text or the usage exit status after a usage error.
  bool Parse(int argc, char **argv, int *exitCode);

  // The command given, empty when none.
  std::string Command() const;

  // Prints a usage error of the command given; returns the usage exit status.
  int UsageError(const std::string &message) const;

 private:
  std::string MessageOf(const CLI::ParseError &error, int argc, char **argv) const;

  std::string tool_;
  int usageExit_;
  CLI::App app_;
};

// Checks a number in C notation from min to max (ParseNumber); the range
// shows in --help and in errors.
CLI::Validator NumberIn(uint64_t min, uint64_t max);

// An option taking such a number into *value (T wide enough for max).
template <typename T>
CLI::Option *AddNumberOption(CLI::App *command, const std::string &name, T *value, uint64_t min, uint64_t max,
                             const std::string &help) {
  auto store = [value](const std::string &text) {
    uint64_t number = 0;
    ParseNumber(text, UINT64_MAX, &number);  // checked by NumberIn before
    *value = T(number);
  };
  return command->add_option_function<std::string>(name, store, help)->check(NumberIn(min, max))->type_name("N");
}

}  // namespace tools
