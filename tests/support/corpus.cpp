/*
 * Finds the media files of a folder and supplies the frame lists that tests hold against them.
 * Both frame lists pass through one CSV parser: one is read from a file beside the media, the
 * other from the output of a Python script run through the shell. A second table, loaded once on
 * first use, names the tracks that are expected to give no output. The checksum and the command
 * runner stand on their own.
 */
#include "support/corpus.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corpus {

std::string Dir() {
  const char* dir = std::getenv("MKV_CORPUS_DIR");
  // A variable that is set but empty counts as unset.
  return (dir && *dir) ? dir : MKV_DEFAULT_CORPUS_DIR;
}

std::vector<std::string> Files() {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code, a folder that can't be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(Dir(), ec)) {
    auto ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".mkv" || ext == ".webm")) out.push_back(entry.path().string());
  }
  // Directory order is unspecified, so sorting keeps runs comparable.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// Columns are track, time, duration, size, CRC in hex and key flag. Track, size and CRC must be
// numbers, since std::stoull and std::stoul throw on an empty field.
std::vector<OracleFrame> ParseOracle(std::istream& in) {
  std::vector<OracleFrame> out;
  std::string line;
  if (!std::getline(in, line)) return out;  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::stringstream ss(line);
    std::string field[6];
    // A line with fewer columns leaves the remaining strings empty, which is how a missing key
    // column becomes -1 below.
    for (auto& f : field) std::getline(ss, f, ',');
    OracleFrame frame{};
    frame.track = std::stoull(field[0]);
    frame.hasPts = !field[1].empty();
    frame.ptsMs = frame.hasPts ? std::stod(field[1]) : 0.0;
    frame.durationMs = field[2].empty() ? 0.0 : std::stod(field[2]);
    frame.size = std::stoull(field[3]);
    frame.crc32 = static_cast<uint32_t>(std::stoul(field[4], nullptr, 16));
    frame.key = field[5].empty() ? -1 : std::stoi(field[5]);
    out.push_back(frame);
  }
  return out;
}

struct Untracked {
  std::string file;  // the file's name, without a folder
  uint64_t track;
  std::string why;
};

const std::vector<Untracked>& TracksWithoutOutput() {
  static const std::vector<Untracked> list = [] {
    std::vector<Untracked> rows;
    const std::string path = std::string(MKV_SOURCE_DIR) + "/tests/corpus/without_output.tsv";
    std::ifstream in(path);
    if (!in) {
      // Going on with an empty list would make every track look as if it should have output, so
      // the run stops here.
      std::fprintf(stderr, "corpus: cannot read %s\n", path.c_str());
      std::abort();
    }
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::stringstream ss(line);
      Untracked row;
      std::string track;
      std::getline(ss, row.file, '\t');
      std::getline(ss, track, '\t');
      // No tab delimiter here: the reason runs to the end of the line and may hold tabs.
      std::getline(ss, row.why);
      row.track = std::stoull(track);
      rows.push_back(row);
    }
    return rows;
  }();
  return list;
}

// Makes one shell word. A quote inside closes the string, adds an escaped quote and reopens it:
// it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string WithoutOutput(const std::string& mediaFile, uint64_t track) {
  const std::string name = std::filesystem::path(mediaFile).filename().string();
  for (const Untracked& row : TracksWithoutOutput())
    if (row.file == name && row.track == track) return row.why;
  return {};
}

// An empty track list gives true.
bool NothingToPlay(const std::string& mediaFile, const std::vector<uint64_t>& tracks) {
  for (uint64_t track : tracks)
    if (WithoutOutput(mediaFile, track).empty()) return false;
  return true;
}

std::vector<OracleFrame> ReadOracle(const std::string& mediaFile) {
  std::ifstream in(mediaFile + ".oracle.csv");
  return ParseOracle(in);
}

std::vector<OracleFrame> ReadDeliveredOracle(const std::string& mediaFile) {
  int status = 0;
  const std::string text = RunCommand("python3 " + Quoted(std::string(MKV_SOURCE_DIR) +
                                                           "/tools/mkvsource/tests/oracle_differences.py") +
                                          " delivered-oracle " + Quoted(mediaFile),
                                      &status);
  // Output from a failed script may be cut short, so none of it is used.
  if (status != 0) return {};
  std::istringstream in(text);
  return ParseOracle(in);
}

std::vector<OracleFrame> FramesOfTrack(const std::vector<OracleFrame>& frames, uint64_t track) {
  std::vector<OracleFrame> out;
  for (const auto& f : frames)
    if (f.track == track) out.push_back(f);
  return out;
}

// Table-driven, one byte per step. The inversion on entry undoes the one on exit, so passing the
// result for one range as `crc` for the next gives the checksum of both joined.
uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  static uint32_t table[256];
  static bool ready = [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return true;
  }();
  (void)ready;
  const auto* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Only standard output is captured. Text read before a failing exit is still returned, so `status`
// is what tells failure from success; it is -1 if the pipe can't be opened or the command didn't
// exit normally.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace corpus
