/*
 * Collects debug text in one buffer behind a lock and keeps the newest 1 MiB, until
 * TakeDebugOutput hands it over and leaves the buffer empty.
 */
#include "platform/posix/debug_output.h"

#include <mutex>

namespace {

constexpr size_t kKeptBytes = 1 << 20;

struct Capture {
  std::mutex lock;
  std::string text;
};

Capture& DebugCapture() {
  static Capture* capture = new Capture;  // never destroyed: code may trace during exit
  return *capture;
}

}  // namespace

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  Capture& c = DebugCapture();
  std::lock_guard<std::mutex> guard(c.lock);
  c.text += text;
  // Cuts from the front: at 1048580 bytes, the oldest 4 go.
  if (c.text.size() > kKeptBytes) c.text.erase(0, c.text.size() - kKeptBytes);
}

namespace platform {
std::string TakeDebugOutput() {
  Capture& c = DebugCapture();
  std::lock_guard<std::mutex> guard(c.lock);
  std::string out;
  out.swap(c.text);
  return out;
}
}  // namespace platform
