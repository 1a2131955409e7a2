// SPDX-License-Identifier: MIT
// The picture job's bytes do not depend on its threads: at every worker count
// and with the process confined to one or two CPUs, every input format (JPEG
// with and without restart markers, PNG, BMP, TIFF) into every format written
// by strips gives the bytes of the same job on one worker, run after run.
//
// The worker count is the pool's cap (oneTBB's max_allowed_parallelism) and
// the arena the job is started in; the CPUs are the process's affinity, set
// in a child that runs the same row again before oneTBB starts there. The
// JPEGs with restart markers are tall enough for several bands decoded ahead
// (a band is about a million pixels), so that the slots they are decoded
// into are reused many times in every run; their strips are of a few rows
// (many hand-outs a band), of more than a band (the reader far ahead of the
// workers) and the job's own. The small pictures are cut into strips of one
// and of a few rows.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "effects/many_colours.h"
#include "effects/picture_stream.h"
#include "effects/picture_stream_strips.h"
#include "kit/kit.h"
#include "kit/picture/picture_fixtures.h"
#include "kit/utf.h"
#include "kit/workers.h"
#include "support/window_fixture.h"

namespace {

// Runs of every case at every count (a longer soak repeats the whole test):
// a band decoded ahead into a slot already reused showed in every run on two
// workers, and in a few runs of twenty on a 24 MP photo on four.
// Under ThreadSanitizer, which finds a race in one run and runs many times
// slower, each once.
#ifdef __SANITIZE_THREAD__
constexpr int kRuns = 1;
#else
constexpr int kRuns = 3;
#endif
constexpr int kWorkerCounts[] = {2, 3, 4, 5, 8, 16};
// The workers asked for where the process is confined to few CPUs.
constexpr int kConfinedWorkers = 8;
// Where the confined child finds the pictures and the one-worker bytes, and
// to how many CPUs it is confined: "folder:cpus".
constexpr const char* kConfinedEnv = "TEXTFX_TEST_CONFINED";
constexpr auto kChildDeadline = std::chrono::minutes(5);

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `picture` as a JPEG through libjpeg, with a restart marker every `rows`
// MCU rows or every `mcus` MCUs (both 0: none).
bool WriteJpeg(const std::string& path, const IMAGE& picture, int rows, int mcus) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = JDIMENSION(picture.width());
  info.image_height = JDIMENSION(picture.height());
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&info);
  info.restart_in_rows = rows;
  info.restart_interval = unsigned(mcus);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row = reinterpret_cast<JSAMPROW>(const_cast<COLORREF*>(picture.pixels()) +
                                           std::size_t(info.next_scanline) * std::size_t(picture.width()));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0;
}

struct Input {
  const char* name;  // the file's name; its extension is the format
  int width, height;
  std::vector<int> stripRows;  // 0: the job's own strips, the whole job as `render` does it
  int restartRows = 0, restartMcus = 0;  // a JPEG's restart markers
};

// 8 bands of 4096 rows each at 256 pixels wide.
constexpr int kTallWidth = 256, kTallHeight = 32768;
const Input kInputs[] = {
    {"restart-1-row.jpg", kTallWidth, kTallHeight, {7, 5000, 0}, 1},
    {"restart-3-rows.jpg", kTallWidth, kTallHeight, {7, 5000, 0}, 3},
    {"restart-7-mcus.jpg", kTallWidth, kTallHeight, {7, 5000, 0}, 0, 7},
    {"plain.jpg", kTallWidth, kTallHeight / 4, {7, 0}},
    {"drawing.png", 301, 203, {1, 7}},
    {"drawing.bmp", 301, 203, {1, 7}},
    {"drawing.tif", 301, 203, {1, 7}},
};
void PrintTo(const Input& input, std::ostream* out) { *out << input.name; }

const char* const kOutputs[] = {"png", "jpg", "bmp", "tif"};

bool WriteInput(const std::string& path, const Input& input) {
  const IMAGE picture = effects_fixtures::Picture(input.width, input.height);
  if (std::filesystem::path(path).extension() == ".jpg")
    return WriteJpeg(path, picture, input.restartRows, input.restartMcus);
  return bool(kit::SavePicture(kit::ToUtf16(path).c_str(), &picture));
}

struct Case {
  const Input& input;
  const char* output;
  int stripRows;
  std::string name() const {
    return std::string(input.name) + " to " + output + ", " +
           (stripRows ? "strips of " + std::to_string(stripRows) : std::string("the job's own strips"));
  }
  std::string expected(const std::string& folder) const {
    return folder + "/expected-" + std::to_string(stripRows) + "." + output;
  }
};

std::vector<Case> CasesOf(const Input& input) {
  std::vector<Case> cases;
  for (const char* output : kOutputs)
    for (const int stripRows : input.stripRows) cases.push_back({input, output, stripRows});
  return cases;
}

// The job from `in` to `out`; the threads that write its strips or tell its
// progress are put in `threads`.
kit::ErrorOr<void> RunJob(const std::string& in, const std::string& out, const Case& c,
                          std::set<std::thread::id>& threads) {
  std::mutex lock;
  auto seen = [&] {
    const std::lock_guard hold(lock);
    threads.insert(std::this_thread::get_id());
  };
  const std::u16string text = u"Hi 文字 ";
  if (c.stripRows == 0)
    return RenderPictureTextFile(kit::ToUtf16(in).c_str(), text.c_str(), true, kit::ToUtf16(out).c_str(), {},
                                 [&](int, int) { seen(); });
  auto rows = kit::OpenPictureRows(kit::ToUtf16(in).c_str());
  if (!rows) return rows.release_error();
  if (!rows.value()) return kit::Error::From(kit::ErrorKind::NotAPicture, "not read by strips");
  auto file = kit::CreatePictureFile(kit::ToUtf16(out).c_str(), rows.value()->width(), rows.value()->height());
  if (!file) return file.release_error();
  auto drawn = DrawPictureTextStrips(
      *rows.value(), text.c_str(), true,
      [&](const kit::picture::Strip& strip) {
        seen();
        return file.value()->Write(strip);
      },
      c.stripRows);
  if (!drawn) return drawn;
  return file.value()->Commit();
}

// The bytes of the job on `workers` threads, the caller's included; empty
// when it failed.
std::string Bytes(const std::string& folder, const Case& c, int workers) {
  const std::string in = folder + "/" + c.input.name, out = folder + "/out." + c.output;
  std::set<std::thread::id> threads;
  kit::ErrorOr<void> done = kit::Error::From(kit::ErrorKind::BadRequest, "not run");
  {
    const tbb::global_control cap(tbb::global_control::max_allowed_parallelism, std::size_t(workers));
    tbb::task_arena arena(workers);
    arena.execute([&] { done = RunJob(in, out, c, threads); });
  }
  EXPECT_TRUE(done) << c.name() << " on " << workers << " workers: " << (done ? "" : done.error().detail);
  // On one worker the job plans for the caller's thread alone (oneTBB lets
  // threads it had before a cap go on working a while, so more threads
  // than a cap of several say nothing).
  if (workers == 1) {
    EXPECT_TRUE(threads == std::set{std::this_thread::get_id()}) << c.name() << ": not on the caller's thread alone";
  }
  std::string bytes = done ? Contents(out) : std::string();
  std::filesystem::remove(out);
  return bytes;
}

// Every case of `input` on `workers`, kRuns times over, against the
// one-worker bytes in `folder`; each case and run that differs is told.
void ExpectOneWorkerBytes(const std::string& folder, const Input& input, int workers, const std::string& how) {
  for (int run = 1; run <= kRuns; ++run)
    for (const Case& c : CasesOf(input)) {
      const std::string expected = Contents(c.expected(folder));
      ASSERT_FALSE(expected.empty()) << c.name() << ": no one-worker bytes";
      EXPECT_TRUE(Bytes(folder, c, workers) == expected)
          << c.name() << ": other bytes on " << workers << " workers" << how << ", run " << run;
    }
}

// The running test again, in a child process confined to the first `cpus`
// of the CPUs this one may use; whether every case gave the bytes there.
::testing::AssertionResult RunConfined(const std::string& folder, int cpus) {
  cpu_set_t allowed, confined;
  CPU_ZERO(&confined);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return ::testing::AssertionFailure() << "no affinity";
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &confined);
      ++taken;
    }
  const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
  const std::string confinedTo = std::string(kConfinedEnv) + "=" + folder + ":" + std::to_string(cpus);
  std::vector<char*> environment;
  for (char** e = environ; *e; ++e) environment.push_back(*e);
  environment.push_back(const_cast<char*>(confinedTo.c_str()));
  environment.push_back(nullptr);
  char* arguments[] = {const_cast<char*>("effects_tests"), const_cast<char*>(filter.c_str()), nullptr};
  const pid_t child = fork();
  if (child < 0) return ::testing::AssertionFailure() << "no child process";
  if (child == 0) {
    // Before oneTBB starts in the new program, which counts its cores from the affinity.
    if (sched_setaffinity(0, sizeof confined, &confined) != 0) _exit(3);
    execve("/proc/self/exe", arguments, environment.data());
    _exit(4);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return ::testing::AssertionFailure() << "the job confined to " << cpus << " CPU(s) did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return ::testing::AssertionFailure() << "the job confined to " << cpus << " CPU(s) on " << kConfinedWorkers
                                         << " workers gave other bytes or failed (status " << status
                                         << "; its cases are told above)";
  return ::testing::AssertionSuccess();
}

class PictureStreamWorkers : public FreshWindow, public ::testing::WithParamInterface<Input> {};

TEST_P(PictureStreamWorkers, EveryWorkerCountAndCpuCountGivesTheOneWorkerBytes) {
  const Input& input = GetParam();
  if (const char* confined = getenv(kConfinedEnv)) {
    const std::string given = confined;
    const std::size_t colon = given.rfind(':');
    const std::string cpus = given.substr(colon + 1);
    EXPECT_LE(kit::Workers(), std::stoi(cpus)) << "the affinity did not reach the pool";
    ExpectOneWorkerBytes(given.substr(0, colon), input, kConfinedWorkers, ", confined to " + cpus + " CPU(s)");
    return;
  }
  const fixtures::TempDir pictures;
  const std::string& folder = pictures.path();
  ASSERT_TRUE(WriteInput(folder + "/" + input.name, input));
  for (const Case& c : CasesOf(input)) {
    const std::string bytes = Bytes(folder, c, 1);
    ASSERT_FALSE(bytes.empty()) << c.name();
    ASSERT_TRUE(fixtures::WriteFile(c.expected(folder), bytes));
  }
  for (const int workers : kWorkerCounts) ExpectOneWorkerBytes(folder, input, workers, "");
  constexpr int kCpuCounts[] = {1, 2};
  for (const int cpus : kCpuCounts) EXPECT_TRUE(RunConfined(folder, cpus));
  // For the soak's count (make stress): the jobs run here and in the children.
  RecordProperty("jobs", int(CasesOf(input).size()) * (1 + int(std::size(kWorkerCounts) + std::size(kCpuCounts)) * kRuns));
}

INSTANTIATE_TEST_SUITE_P(Inputs, PictureStreamWorkers, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<Input>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
