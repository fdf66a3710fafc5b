/*
 * Turns a result code into one line of text for error messages. A code is first looked up by its
 * exact value in a fixed table, which gives its symbolic name and a short meaning. A code that is
 * not in the table is split into its HRESULT fields instead, and the facility or the severity bit
 * decides the wording. Every path starts with the value as eight hexadecimal digits, so the code
 * can be searched for even when nothing more is known about it.
 */
#include "hresult_text.h"

#include <cstdint>
#include <cstdio>

namespace mkvtool {
namespace {

// One row of the table. The value is unsigned so that failure codes, which have the top bit set,
// can be written as plain hexadecimal; the strings are literals and need no owner.
struct KnownResult {
  uint32_t value;
  const char* name;
  const char* meaning;
};

// Values rather than the SDK's macros, so the table is the same on every build.
constexpr KnownResult kKnownResults[] = {
    {0x00000000, "S_OK", "success"},
    {0x00000001, "S_FALSE", "success, with nothing done"},
    {0x80004001, "E_NOTIMPL", "not implemented"},
    {0x80004002, "E_NOINTERFACE", "the object does not offer the interface asked for"},
    {0x80004003, "E_POINTER", "a pointer argument is null"},
    {0x80004004, "E_ABORT", "the operation was aborted"},
    {0x80004005, "E_FAIL", "unspecified failure"},
    {0x8000FFFF, "E_UNEXPECTED", "unexpected failure"},
    {0x80070002, "ERROR_FILE_NOT_FOUND", "the file does not exist"},
    {0x80070003, "ERROR_PATH_NOT_FOUND", "the path does not exist"},
    {0x80070005, "E_ACCESSDENIED", "access is denied"},
    {0x80070006, "E_HANDLE", "invalid handle"},
    {0x8007000E, "E_OUTOFMEMORY", "out of memory"},
    {0x80070020, "ERROR_SHARING_VIOLATION", "the file is in use by another process"},
    {0x80070026, "ERROR_HANDLE_EOF", "the end of the file was reached"},
    {0x80070057, "E_INVALIDARG", "an argument is not valid"},
    {0x8007007E, "ERROR_MOD_NOT_FOUND", "the module (DLL) could not be found"},
    {0x8007007F, "ERROR_PROC_NOT_FOUND", "the DLL does not export the function"},
    {0x800700C1, "ERROR_BAD_EXE_FORMAT", "the DLL is not a valid image for this process"},
    {0x800705B4, "ERROR_TIMEOUT", "timed out waiting for the media source"},
    {0x80040110, "CLASS_E_NOAGGREGATION", "the class does not support aggregation"},
    {0x80040111, "CLASS_E_CLASSNOTAVAILABLE", "the DLL does not serve the class"},
    {0x80040154, "REGDB_E_CLASSNOTREG", "the class is not registered"},
    {0x800401F0, "CO_E_NOTINITIALIZED", "COM is not initialised"},
    {0xC00D36B2, "MF_E_INVALIDREQUEST", "the request is not valid in the current state"},
    {0xC00D36B3, "MF_E_INVALIDSTREAMNUMBER", "there is no stream with that number"},
    {0xC00D36B4, "MF_E_INVALIDMEDIATYPE", "the media type is not accepted"},
    {0xC00D36B5, "MF_E_NOTACCEPTING", "the object is busy with another operation"},
    {0xC00D36B6, "MF_E_NOT_INITIALIZED", "the object is not initialised"},
    {0xC00D36B9, "MF_E_NO_MORE_TYPES", "no more media types"},
    {0xC00D36BA, "MF_E_UNSUPPORTED_SERVICE", "the service is not supported"},
    {0xC00D36BD, "MF_E_INVALIDTYPE", "the type is not valid"},
    {0xC00D36BE, "MF_E_INVALID_FILE_FORMAT", "the data is not in a format the source can read"},
    {0xC00D36C3, "MF_E_UNSUPPORTED_SCHEME", "no scheme handler for the URL"},
    {0xC00D36C4, "MF_E_UNSUPPORTED_BYTESTREAM_TYPE", "no byte stream handler accepts this file"},
    {0xC00D36C5, "MF_E_UNSUPPORTED_TIME_FORMAT", "the time format is not supported"},
    {0xC00D36D0, "MF_E_UNSUPPORTED_RATE", "the rate is not supported"},
    {0xC00D36D1, "MF_E_THINNING_UNSUPPORTED", "thinned playback is not supported"},
    {0xC00D36D2, "MF_E_REVERSE_UNSUPPORTED", "reverse playback is not supported"},
    {0xC00D36D9, "MF_E_MULTIPLE_BEGIN", "an asynchronous call is already pending"},
    {0xC00D36DA, "MF_E_MULTIPLE_SUBSCRIBERS", "the event queue already has a subscriber"},
    {0xC00D36E6, "MF_E_ATTRIBUTENOTFOUND", "the attribute is not set"},
    {0xC00D36D5, "MF_E_NOT_FOUND", "not found"},
    {0xC00D36ED, "MF_E_OPERATION_CANCELLED", "the operation was cancelled"},
    {0xC00D36EE, "MF_E_BYTESTREAM_NOT_SEEKABLE", "the byte stream cannot seek"},
    {0xC00D36F0, "MF_E_CANNOT_PARSE_BYTESTREAM", "the data is not a Matroska or WebM file the source can read"},
    {0xC00D3E80, "MF_E_NO_EVENTS_AVAILABLE", "no event is waiting"},
    {0xC00D3E82, "MF_E_INVALID_STATE_TRANSITION", "the source cannot make that state change"},
    {0xC00D3E84, "MF_E_END_OF_STREAM", "the stream has no more samples"},
    {0xC00D3E85, "MF_E_SHUTDOWN", "the object has been shut down"},
    {0xC00D3E98, "MF_E_UNSUPPORTED_FORMAT", "the format is not supported"},
    {0xC00D5212, "MF_E_TOPO_CODEC_NOT_FOUND", "the platform has no decoder for the stream's media type"},
    {0xC00D5214, "MF_E_TOPO_UNSUPPORTED", "the platform cannot build that chain of transforms"},
    {0xC00D6D60, "MF_E_TRANSFORM_TYPE_NOT_SET", "the transform has no media type set"},
    {0xC00D3E9B, "MF_E_MEDIA_SOURCE_WRONGSTATE", "the media source is stopped"},
};

}  // namespace

// The table has to be searched before the facility is looked at, because many of its rows are
// Windows errors or Media Foundation errors themselves. 0x80070002 is thus given as
// ERROR_FILE_NOT_FOUND with its meaning, and not merely as Windows error 2.
std::string DescribeHResult(HRESULT hr) {
  // HRESULT is a signed type and failures are negative; as an unsigned value the code compares
  // equal to the table's entries and shifts right without copies of the sign bit.
  const uint32_t value = static_cast<uint32_t>(hr);
  // The longest row of the table comes to about 100 characters, so it fits. A longer meaning added
  // later would be cut off by snprintf rather than overrun the buffer.
  char text[160];
  for (const KnownResult& known : kKnownResults) {
    if (known.value == value) {
      std::snprintf(text, sizeof text, "0x%08X %s (%s)", value, known.name, known.meaning);
      return text;
    }
  }
  // Bits 16 to 28 hold the facility. For 0x80070490 the shift gives 0x8007, and the mask drops the
  // top three bits and leaves 7.
  const uint32_t facility = (value >> 16) & 0x1FFF;
  if (facility == 7) {
    // Facility 7 wraps a Win32 error code in the low 16 bits, so 0x80070490 is shown as Windows
    // error 1168, the decimal number that Windows error lists use.
    std::snprintf(text, sizeof text, "0x%08X (Windows error %u)", value, value & 0xFFFF);
  } else if (facility == 0xD) {
    // Media Foundation's codes carry facility 0xD: 0xC00D0001 shifts to 0xC00D and masks to 0xD.
    std::snprintf(text, sizeof text, "0x%08X (a Media Foundation error)", value);
  } else {
    // For other facilities only the severity is told: the top bit is set in failures and clear in
    // successes.
    std::snprintf(text, sizeof text, "0x%08X (%s)", value, (value & 0x80000000u) ? "a failure" : "a success code");
  }
  return text;
}

}  // namespace mkvtool
