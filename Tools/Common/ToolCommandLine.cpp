/*
 * Builds every tool's command line on one CLI11 App: the constructor installs the formatter and
 * the parsing rules, AddCommand adds the subcommands, and Parse runs CLI11 and turns left-over
 * arguments and parse errors into one usage line through UsageError. Command and MessageOf read
 * which subcommand the parse took, so they mean something only after Parse. NumberIn and
 * AddNumberOption both go through ParseNumber; the validator rejects bad text first, so the store
 * step can parse without checking.
 */
#include "Common/ToolCommandLine.h"

#include <algorithm>

#include <fmt/format.h>

namespace tools {
namespace {

// The manual for the tool itself, CLI11's layout for each command. Flag
// names are shown without their default value ("--oam-loopback", not
// "--oam-loopback{echo}").
class ToolFormatter : public CLI::Formatter {
 public:
  explicit ToolFormatter(const std::string &manual) : manual_(manual) {}

  std::string make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const override {
    // The root app has no parent and prints the tool's manual exactly as given; each subcommand
    // keeps CLI11's own layout.
    if (app->get_parent() == nullptr) return manual_;
    return CLI::Formatter::make_help(app, name, mode);
  }

  // Short names get "-" and long names "--", joined by ", ": an option with names o and out shows
  // as "-o, --out".
  std::string make_option_name(const CLI::Option *option, bool isPositional) const override {
    if (isPositional) return option->get_name(true, false);
    std::string names;
    for (const std::string &name : option->get_snames()) names += (names.empty() ? "-" : ", -") + name;
    for (const std::string &name : option->get_lnames()) names += (names.empty() ? "--" : ", --") + name;
    return names;
  }

 private:
  std::string manual_;
};

// RangeText(0, 0xFFFFFFFF) gives "0..0xFFFFFFFF" and RangeText(1, 100) gives "1..100"; the cut is
// at 0xFFFF.
std::string RangeText(uint64_t min, uint64_t max) {
  // Word-sized limits read best in hexadecimal.
  return max > 0xFFFF ? fmt::format("{}..0x{:X}", min, max) : fmt::format("{}..{}", min, max);
}

}  // namespace

ToolCommandLine::ToolCommandLine(const std::string &tool, const std::string &manual, int usageExit)
    : tool_(tool), usageExit_(usageExit), app_("", tool) {
  app_.formatter(std::make_shared<ToolFormatter>(manual));
  // Exactly one subcommand: a run with none raises a ParseError, which MessageOf words as "no
  // command given" or "unknown command".
  app_.require_subcommand(1);
  // Unknown root arguments are kept for remaining() instead of failing, so Parse can report them
  // in its own wording.
  app_.allow_extras();
  // A repeated option takes its last value, as the tools always did.
  app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

CLI::App *ToolCommandLine::AddCommand(const std::string &name, const std::string &summary,
                                      const std::string &details) {
  CLI::App *command = app_.add_subcommand(name, summary);
  if (!details.empty()) command->footer(details);
  // Left-over arguments are collected and named by Parse.
  command->allow_extras();
  return command;
}

bool ToolCommandLine::Parse(int argc, char **argv, int *exitCode) {
  try {
    app_.parse(argc, argv);
    // remaining(true) also collects what the subcommand left over.
    std::vector<std::string> extras = app_.remaining(true);
    // "--" ends the options; it is no argument of its own.
    extras.erase(std::remove(extras.begin(), extras.end(), "--"), extras.end());
    if (extras.empty()) return true;
    // Only the first left-over is reported: "--frob" gives "unknown option --frob" and "x" gives
    // "unexpected argument x".
    const std::string &first = extras.front();
    *exitCode = UsageError(fmt::format("{} {}", first[0] == '-' ? "unknown option" : "unexpected argument", first));
  } catch (const CLI::CallForHelp &) {
    std::fputs(app_.help().c_str(), stdout);
    *exitCode = 0;
  } catch (const CLI::ParseError &error) {
    *exitCode = UsageError(MessageOf(error, argc, argv));
  }
  // Reached after help as well as after an error, so the caller ends the run with *exitCode in
  // both cases.
  return false;
}

std::string ToolCommandLine::Command() const {
  std::vector<CLI::App *> given = app_.get_subcommands();
  return given.empty() ? std::string() : given.front()->get_name();
}

std::string ToolCommandLine::MessageOf(const CLI::ParseError &error, int argc, char **argv) const {
  // With no command parsed, the error concerns the command word itself; an argv[1] starting with
  // '-' falls through to CLI11's message.
  if (Command().empty()) {
    if (argc < 2) return "no command given";
    if (argv[1][0] != '-') return fmt::format("unknown command '{}'", argv[1]);
  }
  return error.what();
}

int ToolCommandLine::UsageError(const std::string &message) const {
  std::string command = Command();
  // Prints, for example, "bootsim: unknown option --x (see bootsim apply --help)"; with no
  // command, the space and the command name are left out.
  fmt::print(stderr, "{}: {} (see {}{}{} --help)\n", tool_, message, tool_, command.empty() ? "" : " ", command);
  return usageExit_;
}

CLI::Validator NumberIn(uint64_t min, uint64_t max) {
  std::string range = RangeText(min, max);
  // Returns an empty string to accept and a message to reject. Parsing up to UINT64_MAX lets an
  // out-of-range number name the range: NumberIn(1, 16) on "0x20" gives "0x20 is outside 1..16".
  auto check = [min, max, range](std::string &text) -> std::string {
    uint64_t value = 0;
    if (!ParseNumber(text, UINT64_MAX, &value)) return fmt::format("'{}' is not a number", text);
    if (value < min || value > max) return fmt::format("{} is outside {}", text, range);
    return "";
  };
  // The range text is also the validator's description, which --help shows.
  return CLI::Validator(check, range);
}

}  // namespace tools
