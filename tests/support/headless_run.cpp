// SPDX-License-Identifier: MIT
#include "support/headless_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not expanded
  // again; `from` must not be empty.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

HeadlessRun::~HeadlessRun() {
  if (!folder.empty()) std::filesystem::remove_all(folder);
}

void RunHeadless(const std::string& script, HeadlessRun* run) {
  const pid_t pid = StartHeadless(script, run);
  // After a failed start, a fresh run keeps its status of -1.
  if (pid > 0) FinishHeadless(pid, run);
}

pid_t StartHeadless(const std::string& script, HeadlessRun* run) {
  char folder[] = "/tmp/textfx-run-XXXXXX";
  if (!mkdtemp(folder)) return -1;
  // Set only once the folder exists, because the destructor removes whatever this names.
  run->folder = folder;
  const std::string scriptPath = run->folder + "/script";
  const std::string framePath = run->folder + "/frame.ppm";
  const std::string logPath = run->folder + "/log";
  // The temporary stream closes at the end of this statement, so the script is written out before
  // the child starts.
  std::ofstream(scriptPath) << Replace(script, "$DIR", run->folder) << "\nframe " << framePath << "\nlog "
                            << logPath << "\n";

  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TEXTFX_SCRIPT", scriptPath.c_str(), 1);
    execl(TEXTFX_HEADLESS_EXE, TEXTFX_HEADLESS_EXE, static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  return pid;
}

void FinishHeadless(pid_t pid, HeadlessRun* run) {
  const std::string framePath = run->folder + "/frame.ppm";
  const std::string logPath = run->folder + "/log";
  int status = 0;
  waitpid(pid, &status, 0);
  // An end by signal 11, for example, gives 139.
  run->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  std::ifstream log(logPath);
  for (std::string line; std::getline(log, line);) run->log.push_back(line);

  std::ifstream frame(framePath, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  frame >> magic >> w >> h >> max;
  // Takes the one whitespace byte after the maximum; left unread, it would shift every colour by a
  // byte.
  frame.get();
  // A missing file also ends here, leaving the frame empty, and at() must not be called then.
  if (magic != "P6" || w != 640 || h != 480) return;
  run->frame.resize(std::size_t(w) * h);
  for (COLORREF& p : run->frame) {
    unsigned char rgb[3];
    frame.read(reinterpret_cast<char*>(rgb), 3);
    p = RGB(rgb[0], rgb[1], rgb[2]);
  }
}
