// Runs a user tool as a shell command and collects its standard output and
// exit status (standard error is discarded).
#pragma once

#include <chrono>
#include <string>

namespace simtest {

struct RunResult {
  std::string out;
  int exitCode;  // -1 when the program did not exit normally
};

RunResult RunProgram(const std::string &program, const std::string &args);

// Starts program with args (output dropped), sends it Signal after Delay
// and returns how it ended: its exit status, or -1 when the signal killed
// it.
int RunProgramAndSignal(const std::string &program, const std::string &args, std::chrono::milliseconds delay,
                        int signal);

// The last line of a program's output, without its line feed.
std::string LastLine(const std::string &text);

// The whole of a file ("" when it cannot be read), read in one bulk copy:
// card images are tens of MiB, and the tests' own code may be unoptimised.
std::string ReadWholeFile(const std::string &path);

}  // namespace simtest
