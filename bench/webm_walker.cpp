// The comparison baseline for a full pull: Debian's libwebm parser walks a Matroska/WebM file
// and every frame of every track is copied into a buffer, as a demuxer handing out samples
// would. Prints the frame count, the bytes copied and a checksum of them (so the copies count).
//
//   webm_walker FILE
#include <webm/callback.h>
#include <webm/file_reader.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

class CopyEveryFrame : public webm::Callback {
 public:
  std::uint64_t frames = 0;
  std::uint64_t bytes = 0;
  std::uint32_t checksum = 0;

  webm::Status OnFrame(const webm::FrameMetadata&, webm::Reader* reader, std::uint64_t* bytes_remaining) override {
    const std::uint64_t size = *bytes_remaining;
    m_buffer.resize(size);  // grows to the largest frame, then stays
    std::uint8_t* out = m_buffer.data();
    while (*bytes_remaining > 0) {
      std::uint64_t got = 0;
      webm::Status status = reader->Read(static_cast<std::size_t>(*bytes_remaining), out, &got);
      out += got;
      *bytes_remaining -= got;
      if (!status.ok() && got == 0) return status;
      if (status.code == webm::Status::kOkCompleted && *bytes_remaining == 0) break;
    }
    ++frames;
    bytes += size;
    if (size) checksum = checksum * 31 + m_buffer[0] + m_buffer[size - 1];
    return webm::Status(webm::Status::kOkCompleted);
  }

 private:
  std::vector<std::uint8_t> m_buffer;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  webm::FileReader reader(file);  // closes the file
  CopyEveryFrame callback;
  webm::WebmParser parser;
  webm::Status status = parser.Feed(&callback, &reader);
  std::printf("frames %llu bytes %llu checksum %08x status %d\n", static_cast<unsigned long long>(callback.frames),
              static_cast<unsigned long long>(callback.bytes), callback.checksum, static_cast<int>(status.code));
  return status.completed_ok() ? 0 : 1;
}
