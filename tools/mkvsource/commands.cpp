#include "commands.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "host.h"
#include "hresult_text.h"
#include "progress.h"
#include "reports.h"
#include "sample_formats.h"

namespace mkvtool {
namespace {

LONGLONG ToUnits(double seconds) { return static_cast<LONGLONG>(std::llround(seconds * 1e7)); }

int Fail(const Options& options, const char* what, HRESULT hr) {
  std::fprintf(stderr, "mkvsource: %s %s: %s\n", what, options.file.c_str(), DescribeHResult(hr).c_str());
  return kExitFailure;
}

// What the first bytes of a file that failed to open say, for people: empty, or no EBML header.
const char* OpenFailureHint(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  unsigned char magic[4] = {};
  in.read(reinterpret_cast<char*>(magic), sizeof magic);
  const std::streamsize got = in.gcount();
  if (got == 0) return "the file is empty";
  static const unsigned char kEbml[4] = {0x1A, 0x45, 0xDF, 0xA3};
  if (got < 4 || std::memcmp(magic, kEbml, 4) != 0) return "the file is not Matroska or WebM (it has no EBML header)";
  return nullptr;
}

// Opens the file the chosen way; prints the failure and returns false if that does not work.
bool Open(const Options& options, std::unique_ptr<Player>& player, int& status) {
  const Way way = options.way.value_or(DefaultWay());
  std::string why;
  if (!WayAvailable(way, why)) {
    std::fprintf(stderr, "mkvsource: %s\n", why.c_str());
    status = kExitUsage;
    return false;
  }
  const HRESULT hr = OpenPlayer(way, options.file, player);
  if (FAILED(hr)) {
    status = Fail(options, "cannot open", hr);
    if (const char* hint = OpenFailureHint(options.file)) std::fprintf(stderr, "mkvsource: %s\n", hint);
    return false;
  }
  return true;
}

}  // namespace

int RunInfo(const Options& options) {
  std::unique_ptr<Player> player;
  int status = kExitSuccess;
  if (!Open(options, player, status)) return status;
  MediaDescription description;
  HRESULT hr = player->Describe(description);
  if (FAILED(hr)) return Fail(options, "cannot describe", hr);
  if (options.json)
    PrintInfoJson(options.file, description, stdout);
  else
    PrintInfoText(options.file, description, stdout);
  player->Close();
  return kExitSuccess;
}

int RunSamples(const Options& options) {
  const auto begin = std::chrono::steady_clock::now();
  std::unique_ptr<Player> player;
  int status = kExitSuccess;
  if (!Open(options, player, status)) return status;
  MediaDescription description;
  HRESULT hr = player->Describe(description);
  if (FAILED(hr)) return Fail(options, "cannot describe", hr);
  for (unsigned index : options.streams) {
    if (index >= description.streams.size()) {
      std::fprintf(stderr, "mkvsource: --streams: there is no stream %u (%s has %zu)\n", index, options.file.c_str(),
                   description.streams.size());
      return kExitUsage;
    }
  }

  PlayRequest request;
  if (options.start) request.start = ToUnits(*options.start);
  request.streams = options.streams;
  std::unique_ptr<SampleWriter> writer = MakeSampleWriter(options.format, description, stdout);
  {
    ProgressSink progress(*writer, StandardErrorIsTerminal(), description.duration, request.start.value_or(0));
    hr = player->Play(request, progress);
  }
  if (FAILED(hr)) {
    std::fflush(stdout);
    return Fail(options, "playback failed for", hr);
  }
  player->Close();
  writer->Finish(std::chrono::steady_clock::now() - begin);
  return kExitSuccess;
}

int RunSeek(const Options& options) {
  std::unique_ptr<Player> player;
  int status = kExitSuccess;
  if (!Open(options, player, status)) return status;
  for (double seconds : options.seekTargets) {
    SeekOutcome outcome;
    const HRESULT hr = player->Seek(ToUnits(seconds), outcome);
    if (FAILED(hr)) {
      std::fflush(stdout);
      char what[64];
      std::snprintf(what, sizeof what, "seek to %g s failed in", seconds);
      return Fail(options, what, hr);
    }
    PrintSeekOutcome(outcome, stdout);
  }
  player->Close();
  return kExitSuccess;
}

}  // namespace mkvtool
