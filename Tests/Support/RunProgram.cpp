/*
 * Runs tools through /bin/sh for the tests. RunProgram captures standard output through popen and
 * waits for the exit, while RunProgramAndSignal forks, execs the command with its output dropped
 * and signals it after a delay. Both turn an abnormal end into -1. LastLine and ReadWholeFile work
 * on the text and files the runs leave.
 */
#include "Support/RunProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace simtest {

RunResult RunProgram(const std::string &program, const std::string &args) {
  // The command line goes through the shell, so args are split and unquoted by it.
  std::string command = program + " " + args + " 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  std::string out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  int status = pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

int RunProgramAndSignal(const std::string &program, const std::string &args, std::chrono::milliseconds delay,
                        int signal) {
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // "exec" makes the shell replace itself with the program, so the signal below reaches the
    // program and not the shell.
    execl("/bin/sh", "sh", "-c", ("exec " + program + " " + args).c_str(), nullptr);
    // Reached only when execl fails; _exit leaves without running the parent's exit handlers in
    // the child.
    _exit(127);
  }
  std::this_thread::sleep_for(delay);
  kill(child, signal);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string LastLine(const std::string &text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  size_t nl = trimmed.rfind('\n');
  return nl == std::string::npos ? trimmed : trimmed.substr(nl + 1);
}

std::string ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  if (in) out << in.rdbuf();
  return out.str();
}

}  // namespace simtest
