// The trace log's shared writer on the platform's own sections, timer queues and files (run
// under Wine): two modules share one writer, the flush timer writes, a directory path redirects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "common/diag/trace.h"
#include "platform/win32.h"
#include "support/temp_dir.h"

namespace {

constexpr DWORD kToFile = TRACE_ENABLED | TRACE_TO_FILE | TRACE_TIME_OF_DAY;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Eventually(const std::filesystem::path& path, const std::string& part) {
  for (int i = 0; i < 1000 && ReadFile(path).find(part) == std::string::npos; ++i) Sleep(10);
  return ReadFile(path).find(part) != std::string::npos;
}

}  // namespace

TEST(TraceFile, ModulesShareOneWriterAndTheTimerFlushes) {
  test_support::TempDir dir;
  auto path = dir.path() / "shared.txt";
  {
    CTraceModule first(kToFile, path.string().c_str());
    CTraceModule second(kToFile, path.string().c_str());
    first.Trace("\nfrom first");
    second.Trace("\nfrom second");
    ASSERT_NE(first.WriterRef().writer.load(), nullptr);
    EXPECT_EQ(first.WriterRef().writer.load(), second.WriterRef().writer.load());
    EXPECT_TRUE(Eventually(path, "from second")) << "the flush timer writes without an unload";
    first.Unload();
    second.Trace("\nafter first");
  }
  std::string text = ReadFile(path);
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_NE(text.find(": from first\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(": after first"), std::string::npos) << text;
}

TEST(TraceFile, PathOfAnExistingDirectoryRedirectsIntoIt) {
  test_support::TempDir dir;
  auto directory = dir.path() / "trace.txt";
  std::filesystem::create_directory(directory);
  {
    CTraceModule module(kToFile, directory.string().c_str());
    module.Trace("\nredirected");
  }
  EXPECT_NE(ReadFile(directory / "trace.txt").find(": redirected"), std::string::npos);
}

// A file that someone holds without sharing is retried for up to a second, also after the
// directory redirect (which once made every later sharing violation drop the text).
TEST(TraceFile, FileHeldWithoutSharingIsRetried) {
  for (bool redirected : {false, true}) {
    test_support::TempDir dir;
    auto path = dir.path() / "held.txt";
    if (redirected) std::filesystem::create_directory(path);
    auto file = redirected ? path / "held.txt" : path;
    CTraceModule module(kToFile, path.string().c_str());
    module.Trace("\nfirst");
    ASSERT_TRUE(Eventually(file, "first")) << redirected;

    HANDLE held = CreateFileA(file.string().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    module.Trace("\nsecond");
    std::thread release([held] {
      Sleep(100);
      CloseHandle(held);
    });
    module.Unload();  // writes what is pending, waiting for the file
    release.join();
    EXPECT_NE(ReadFile(file).find(": second"), std::string::npos) << (redirected ? "redirected" : "plain");
  }
}
