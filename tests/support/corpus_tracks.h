// What mkvtoolnix says about a corpus file: the tracks and attachments of `mkvmerge -J`
// (NAME.json next to the file) and, from `mkvinfo -a`, the cue points and the first cluster's
// timestamp. The tests compare the reader's records with these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"

namespace corpus {

struct TrackFacts {
  uint64_t number = 0;
  std::string type;  // "video", "audio", "subtitles"
  std::string codecId;
  uint64_t codecPrivateLength = 0;
  std::string language;  // "eng" when the file has none (the Matroska default)
  uint64_t defaultDuration = 0;  // 0 when absent
  uint64_t pixelWidth = 0, pixelHeight = 0;
  double samplingFrequency = 0;  // 0 when absent
  uint64_t channels = 0;
};

struct AttachmentFacts {
  std::string fileName;
  std::string mimeType;
  uint64_t size = 0;
};

struct FileFacts {
  std::vector<TrackFacts> tracks;
  std::vector<AttachmentFacts> attachments;
  int cuePoints = 0;
  int64_t firstClusterNs = -1;  // -1 without clusters
};

// Reads NAME.json through python3 (one tab-separated line per track or attachment) and runs
// mkvinfo -a for the rest.
inline FileFacts ReadFacts(const std::string& file) {
  FileFacts facts;
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1]))\n"
      "for t in d['tracks']:\n"
      "  p=t['properties']\n"
      "  w,h=(p.get('pixel_dimensions','0x0').split('x'))\n"
      "  print('T',p['number'],t['type'],p['codec_id'],p.get('codec_private_length',0),p.get('language','eng'),"
      "p.get('default_duration',0),w,h,p.get('audio_sampling_frequency',0),p.get('audio_channels',0),sep='\\t')\n"
      "for a in d.get('attachments',[]):\n"
      "  print('A',a['file_name'],a['content_type'],a['size'],sep='\\t')\n";
  std::istringstream lines(RunCommand("python3 -c \"$(cat <<'PY'\n" + script + "PY\n)\" '" + file + ".json'"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    std::getline(in, kind, '\t');
    auto next = [&] {
      std::string field;
      std::getline(in, field, '\t');
      return field;
    };
    if (kind == "T") {
      TrackFacts t;
      t.number = std::stoull(next());
      t.type = next();
      t.codecId = next();
      t.codecPrivateLength = std::stoull(next());
      t.language = next();
      t.defaultDuration = std::stoull(next());
      t.pixelWidth = std::stoull(next());
      t.pixelHeight = std::stoull(next());
      t.samplingFrequency = std::stod(next());
      t.channels = std::stoull(next());
      facts.tracks.push_back(t);
    } else if (kind == "A") {
      AttachmentFacts a;
      a.fileName = next();
      a.mimeType = next();
      a.size = std::stoull(next());
      facts.attachments.push_back(a);
    }
  }
  std::istringstream info(RunCommand("mkvinfo -a '" + file + "'"));
  while (std::getline(info, line)) {
    if (line.size() >= 9 && line.compare(line.size() - 9, 9, "Cue point") == 0) ++facts.cuePoints;
    const std::string stamp = "Cluster timestamp: ";
    size_t at = line.find(stamp);
    if (at != std::string::npos && facts.firstClusterNs < 0) {
      int h = 0, m = 0;
      double s = 0;
      if (std::sscanf(line.c_str() + at + stamp.size(), "%d:%d:%lf", &h, &m, &s) == 3)
        facts.firstClusterNs = (static_cast<int64_t>(h) * 3600 + m * 60) * 1000000000ll +
                               static_cast<int64_t>(s * 1e9 + 0.5);
    }
  }
  return facts;
}

}  // namespace corpus
