// The shared trace file writer: line ends, the byte order mark, the directory redirect, modules
// sharing one writer, and a spin lock left held by a module that is gone.
#include "common/diag/trace_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/diag/trace.h"
#include "common/diag/trace_section.h"
#include "platform/win32.h"
#include "support/temp_dir.h"

namespace {

constexpr DWORD kToFile = TRACE_ENABLED | TRACE_TO_FILE;
const std::string kBom = "\xEF\xBB\xBF";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits up to 10 s for the flush timer's work.
template <class Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 1000 && !condition(); ++i) Sleep(10);
  return condition();
}

std::string Utf8(const WCHAR* wide) {
  char narrow[MAX_PATH * 4];
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
  return narrow;
}

// A view of the named section of a path, as another module would see it.
struct SectionOf {
  explicit SectionOf(const CTraceSettings& settings)
      : handle(OpenTraceSection(settings.tracePath, kTraceWriterLayout)), view(handle) {}
  ~SectionOf() { CloseHandle(handle); }
  HANDLE handle;
  CTraceSectionView view;
};

}  // namespace

TEST(TraceWriter, LineEndsBecomeCrLf) {
  struct Case {
    const char* text;
    const char* stored;
  } cases[] = {
      {"\na\rb\nc", "\r\na\r\nb\r\nc"},
      {"\nx\r\ny", "\r\nx\r\ny"},       // a CR LF pair stays one line end
      {"\n\nz\r", "\r\n\r\nz\r\n"},
      {"plain\n\r", "plain\r\n\r\n"},   // LF then CR: two line ends
  };
  test_support::TempDir dir;
  int serial = 0;
  for (const Case& c : cases) {
    auto path = dir.path() / ("trace" + std::to_string(++serial) + ".txt");
    {
      CTraceModule module(kToFile, path.string().c_str());
      module.TraceWrite(c.text);
    }  // the last module to unload writes what is pending
    EXPECT_EQ(ReadFile(path), kBom + c.stored) << c.text;
  }
}

TEST(TraceWriter, ByteOrderMarkOnlyOnANewFile) {
  test_support::TempDir dir;
  auto existing = dir.path() / "existing.txt";
  std::ofstream(existing, std::ios::binary) << "old\r\n";
  auto fresh = dir.path() / "fresh.txt";
  {
    CTraceModule a(kToFile, existing.string().c_str());
    CTraceModule b(kToFile, fresh.string().c_str());
    a.Trace("\nnew %d", 1);
    b.Trace("\nnew %d", 2);
  }
  EXPECT_EQ(ReadFile(existing), "old\r\n\r\nnew 1");
  EXPECT_EQ(ReadFile(fresh), kBom + "\r\nnew 2");
}

TEST(TraceWriter, PathOfAnExistingDirectoryRedirectsIntoIt) {
  test_support::TempDir dir;
  auto directory = dir.path() / "trace.txt";
  std::filesystem::create_directory(directory);
  auto redirected = directory / "trace.txt";
  {
    CTraceModule module(kToFile, directory.string().c_str());
    module.TraceWrite("\nfirst");
    // The flush timer writes it (and redirects) without waiting for the unload.
    ASSERT_TRUE(Eventually([&] { return ReadFile(redirected) == kBom + "\r\nfirst"; })) << ReadFile(redirected);
    EXPECT_EQ(Utf8(module.Settings().tracePath), redirected.string());
    module.TraceWrite("\nsecond");
  }
  EXPECT_EQ(ReadFile(redirected), kBom + "\r\nfirst\r\nsecond") << "later writes use the new path";
}

TEST(TraceWriter, ModulesShareOneWriterAndTheLastWritesWhatIsPending) {
  test_support::TempDir dir;
  auto path = dir.path() / "shared.txt";
  auto first = std::make_unique<CTraceModule>(kToFile, path.string().c_str());
  CTraceModule second(kToFile, path.string().c_str());
  first->TraceWrite("\nfrom first");
  second.TraceWrite("\nfrom second");
  CTraceWriter* writer = first->WriterRef().writer.load();
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(second.WriterRef().writer.load(), writer);
  EXPECT_EQ(writer->refCount, 2);
  SectionOf section(second.Settings());
  ASSERT_TRUE(section.view);
  EXPECT_EQ(section.view.Writer(), writer);

  first.reset();  // unloads: its pending text is written, the other module keeps the writer
  EXPECT_EQ(ReadFile(path), kBom + "\r\nfrom first\r\nfrom second");
  EXPECT_EQ(section.view.Writer(), writer);
  EXPECT_EQ(writer->refCount, 1);
  second.TraceWrite("\nstill tracing");
  second.Unload();
  EXPECT_EQ(ReadFile(path), kBom + "\r\nfrom first\r\nfrom second\r\nstill tracing");
  EXPECT_EQ(section.view.Writer(), nullptr) << "the next module makes a new writer";

  CTraceModule third(kToFile, path.string().c_str());
  third.TraceWrite("\nthird");
  ASSERT_NE(third.WriterRef().writer.load(), nullptr);
  EXPECT_EQ(third.WriterRef().writer.load()->refCount, 1);
  third.Unload();
  EXPECT_EQ(ReadFile(path), kBom + "\r\nfrom first\r\nfrom second\r\nstill tracing\r\nthird");
}

TEST(TraceWriter, ThreadsOfTwoModulesLoseNoLine) {
  test_support::TempDir dir;
  auto path = dir.path() / "threads.txt";
  constexpr int kThreads = 4, kLines = 300;
  {
    CTraceModule a(kToFile | TRACE_TIME_OF_DAY | TRACE_THREAD_ID, path.string().c_str());
    CTraceModule b(kToFile | TRACE_TIME_OF_DAY, path.string().c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) (t % 2 ? a : b).Trace("\nline %d %d", t, i);
      });
    for (auto& thread : threads) thread.join();
  }
  std::string text = ReadFile(path);
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, size_t(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t)
    EXPECT_NE(text.find("line " + std::to_string(t) + " " + std::to_string(kLines - 1)), std::string::npos);
}

TEST(TraceWriter, SpinLockLeftHeldDoesNotHangAttachOrDetach) {
  test_support::TempDir dir;
  auto path = dir.path() / "stuck.txt";
  CTraceModule module(kToFile, path.string().c_str());
  SectionOf section(module.Settings());
  ASSERT_TRUE(section.view);
  section.view->spinLock = 1;  // taken by a module that is gone

  module.TraceWrite("\nlost");  // the attach gives up after about a second
  EXPECT_EQ(module.WriterRef().writer.load(), nullptr);
  EXPECT_EQ(section.view.Writer(), nullptr);
  EXPECT_EQ(section.view->spinLock, 1) << "a failed attach leaves the count as it found it";

  section.view->spinLock = 0;
  module.TraceWrite("\nkept");
  ASSERT_NE(module.WriterRef().writer.load(), nullptr);
  section.view->spinLock = 1;
  module.Unload();  // detaching waits a bounded time too, and still writes
  EXPECT_EQ(ReadFile(path), kBom + "\r\nkept");
  EXPECT_EQ(section.view->spinLock, 1);
}
