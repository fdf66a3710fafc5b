// The demux core alone as a whole process, for the comparison script while the mkvsource tool
// is not there (and beside it when it is, to show what the Media Foundation layer adds): opens a
// file through CFileReader and the core, then delivers every output to its end, or seeks.
// With --byte-stream the file is read as the media source reads it: through StreamReader over the
// platform's file byte stream (MFCreateFile), with the same read cache. With --annexb each H.264
// and HEVC output lays its frames out as the media source has it do (start codes instead of unit
// lengths, parameter sets before key frames), so that the pull shows what the rewrite costs.
//
//   core_pull FILE [--open-only | --seek SECONDS] [--no-cache | --window BYTES --windows COUNT]
//             [--byte-stream] [--annexb]
//
// Prints the outputs, samples and bytes delivered. Exit status 0 on success.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mkv/demux/qzmkvdmxcore.h"
#include "mkv/demux/qzmkvdmxinputpin.h"
#include "mkv/demux/qzmkvdmxoutputpin.h"
#include "mkv/mfsource/streamreader.h"
#include "mkv/mftypes/mftypes.h"
#include "support/bench_files.h"
#include "support/counting_source.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--open-only | --seek SECONDS] [--no-cache] [--byte-stream] [--annexb]\n", argv[0]);
    return 2;
  }
  bool openOnly = false;
  ULONG windowBytes = ReadWindowCache::kDefaultWindowBytes;
  size_t windowCount = ReadWindowCache::kDefaultWindowCount;
  double seekSeconds = -1;
  bool byteStream = false;
  bool annexB = false;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--open-only")) {
      openOnly = true;
    } else if (!std::strcmp(argv[i], "--byte-stream")) {
      byteStream = true;
    } else if (!std::strcmp(argv[i], "--annexb")) {
      annexB = true;
    } else if (!std::strcmp(argv[i], "--no-cache")) {
      windowBytes = 0;
    } else if (!std::strcmp(argv[i], "--window") && i + 1 < argc) {
      windowBytes = static_cast<ULONG>(std::atol(argv[++i]));
    } else if (!std::strcmp(argv[i], "--windows") && i + 1 < argc) {
      windowCount = static_cast<size_t>(std::atol(argv[++i]));
    } else if (!std::strcmp(argv[i], "--seek") && i + 1 < argc) {
      seekSeconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "core_pull: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  platform::ComPtr<IStreamReader> reader;
  if (byteStream) {
    const std::string path = argv[1];
    const std::basic_string<WCHAR> wide(path.begin(), path.end());
    platform::ComPtr<IMFByteStream> stream;
    if (SUCCEEDED(MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE, wide.c_str(),
                               &stream)))
      reader.Attach(new StreamReader(stream.Get(), windowBytes, windowCount));
  } else {
    reader.Attach(bench_support::OpenFileReader(argv[1], windowBytes, windowCount));
  }
  if (!reader) {
    std::fprintf(stderr, "core_pull: cannot open %s\n", argv[1]);
    return 1;
  }
  bench_support::CountingSource source;
  CQzMkvDmxCore core(&source);
  // The reads of an open and of a repositioning are sparse, as the media source says to its reader.
  reader->SetSparseReading(true);
  HRESULT hr = core.GetInputPin()->Open(reader.Get());
  reader->SetSparseReading(false);
  // The Annex B layout only: other layouts (byte-swapped PCM) stay as stored, so the figure is the
  // rewrite's alone.
  for (int i = 0; hr == S_OK && annexB && i < core.GetOutputCount(); ++i) {
    CQzMkvDmxOutputPin* output = core.GetOutput(i);
    mftypes::StreamType type;
    if (output->track && mftypes::BuildStreamType(*output->track, type) == S_OK &&
        type.layout.kind == mftypes::SampleLayout::Kind::kAnnexB)
      output->sampleLayout = std::move(type.layout);
  }
  if (hr == S_OK && seekSeconds >= 0) {
    LONGLONG position = static_cast<LONGLONG>(seekSeconds * 1e7);
    reader->SetSparseReading(true);
    hr = core.SetPositions(&position);
    reader->SetSparseReading(false);
    if (hr == S_OK && core.GetOutputCount() > 0) hr = core.ServeSampleRequest(core.GetOutput(0));
  } else if (hr == S_OK && !openOnly) {
    hr = bench_support::PullEveryOutput(core, source);
  }
  std::printf("outputs %d samples %llu bytes %llu status 0x%08X\n", core.GetOutputCount(),
              static_cast<unsigned long long>(source.samples), static_cast<unsigned long long>(source.bytes),
              static_cast<unsigned>(hr));
  core.Close();
  return SUCCEEDED(hr) ? 0 : 1;
}
