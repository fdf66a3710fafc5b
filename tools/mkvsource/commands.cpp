/*
 * Carries the info, samples, seek and decoders commands from the parsed Options to an exit status.
 * Except for decoders, which hands over to ListDecoders, a command opens the file as a Player,
 * asks it to describe, play or seek, and prints results to standard output and failures to
 * standard error. Open and OpenAndDescribe pass an exit code back through `status`, which the Run
 * functions return unchanged when these helpers return false.
 */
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

// Media Foundation counts time in units of 100 ns, so 1.5 s becomes 15000000. Rounding keeps a
// product that lands just below a whole unit from losing it.
LONGLONG ToUnits(double seconds) { return static_cast<LONGLONG>(std::llround(seconds * 1e7)); }

// The path follows `what` directly, so `what` has to read on into it: "cannot open" gives "cannot
// open a.mkv: ...". The result is the exit code, which callers return or store as it is.
int Fail(const Options& options, const char* what, HRESULT hr) {
  std::fprintf(stderr, "mkvsource: %s %s: %s\n", what, options.file.c_str(), DescribeHResult(hr).c_str());
  return kExitFailure;
}

// What a failed open means, for people: from the first bytes of the file (empty, no EBML
// header) or, for a Matroska file, from the result (the source refuses a file in which no track
// has a codec it can offer with MF_E_INVALID_FILE_FORMAT).
const char* OpenFailureHint(const std::string& file, HRESULT hr) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  unsigned char magic[4] = {};
  in.read(reinterpret_cast<char*>(magic), sizeof magic);
  // A short read puts the stream into a failed state, so the byte count, not the state, tells an
  // empty file from one of 1 to 3 bytes.
  const std::streamsize got = in.gcount();
  if (got == 0) return "the file is empty";
  static const unsigned char kEbml[4] = {0x1A, 0x45, 0xDF, 0xA3};
  if (got < 4 || std::memcmp(magic, kEbml, 4) != 0) return "the file is not Matroska or WebM (it has no EBML header)";
  if (hr == MF_E_INVALID_FILE_FORMAT)
    return "the file has no track the source can play (no supported video, audio or subtitle codec)";
  // Null means no hint: the caller then prints only the result code.
  return nullptr;
}

// Opens the file the chosen way; prints the failure and returns false if that does not work.
bool Open(const Options& options, std::unique_ptr<Player>& player, int& status) {
  const Way way = options.way.value_or(DefaultWay());
  std::string why;
  // Asked before the file is touched; an unavailable way counts as a usage error (2), not as a
  // failure of the file (1).
  if (!WayAvailable(way, why)) {
    std::fprintf(stderr, "mkvsource: %s\n", why.c_str());
    status = kExitUsage;
    return false;
  }
  const HRESULT hr = OpenPlayer(way, options.file, player);
  if (FAILED(hr)) {
    status = Fail(options, "cannot open", hr);
    if (const char* hint = OpenFailureHint(options.file, hr)) std::fprintf(stderr, "mkvsource: %s\n", hint);
    return false;
  }
  return true;
}

// Opens the file and describes what its source offers; prints the failure and returns false if
// either does not work.
bool OpenAndDescribe(const Options& options, std::unique_ptr<Player>& player, MediaDescription& description,
                     int& status) {
  if (!Open(options, player, status)) return false;
  const HRESULT hr = player->Describe(description);
  if (FAILED(hr)) {
    status = Fail(options, "cannot describe", hr);
    return false;
  }
  return true;
}

}  // namespace

int RunInfo(const Options& options) {
  std::unique_ptr<Player> player;
  int status = kExitSuccess;
  MediaDescription description;
  if (!OpenAndDescribe(options, player, description, status)) return status;
  if (options.json)
    PrintInfoJson(options.file, description, stdout);
  else
    PrintInfoText(options.file, description, stdout);
  player->Close();
  return kExitSuccess;
}

int RunDecoders(const Options& options) {
  std::string why;
  if (!DecodingAvailable(why)) {
    std::fprintf(stderr, "mkvsource: decoders: %s\n", why.c_str());
    return kExitFailure;
  }
  return ListDecoders(options);
}

int RunSamples(const Options& options) {
  std::string why;
  // Checked before opening, so a build that cannot decode answers without reading the file.
  if (options.decode && !DecodingAvailable(why)) {
    std::fprintf(stderr, "mkvsource: samples --decode: %s\n", why.c_str());
    return kExitFailure;
  }
  // The measured time covers opening and describing as well as playing.
  const auto begin = std::chrono::steady_clock::now();
  std::unique_ptr<Player> player;
  int status = kExitSuccess;
  MediaDescription description;
  if (!OpenAndDescribe(options, player, description, status)) return status;
  // Only the description tells how many streams exist: with 3 of them, indexes 0 to 2 pass. An
  // empty list passes too and stays empty in the request.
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
  request.checksums = options.format != SampleFormat::Null;
  request.decode = options.decode;
  std::unique_ptr<SampleWriter> writer = MakeSampleWriter(options.format, description, stdout);
  HRESULT hr = S_OK;
  {
    // The sink stands between player and writer. Its scope ends before the error message or
    // Finish, so its destructor has run before either prints.
    ProgressSink progress(*writer, StandardErrorIsTerminal(), description.duration, request.start.value_or(0));
    hr = player->Play(request, progress);
  }
  const auto end = std::chrono::steady_clock::now();  // the end of the presentation
  if (FAILED(hr)) {
    // Rows already written go out ahead of the error message when both streams share a terminal.
    std::fflush(stdout);
    return Fail(options, "playback failed for", hr);
  }
  player->Close();
  writer->Finish(end - begin);
  return kExitSuccess;
}

int RunSeek(const Options& options) {
  std::unique_ptr<Player> player;
  int status = kExitSuccess;
  if (!Open(options, player, status)) return status;
  // All targets run in the order given on one player, without reopening; the first failure ends
  // the command, leaving earlier outcomes printed.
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
