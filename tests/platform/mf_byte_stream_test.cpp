// The file byte stream of MFCreateFile: positioned reads, the origin name attribute, and the
// asynchronous read; the byte stream over an IStream of memory (MFCreateMFByteStreamOnStream). Built natively and for Windows (run under Wine).
#include <cstdio>
#include <fstream>

#include "support/mf_helpers.h"

namespace {

using namespace mf_test;

// Checks byte streams over a temporary file and over memory, both holding the ten digits 0 to 9,
// so that a byte read back names its own offset. The fixture writes a fresh file for each of its
// tests and keeps only the path, from which the test opens its own stream. The synchronous tests
// set a position, read, and ask where the position went; the asynchronous one passes through
// BeginRead, a callback and EndRead. The memory test has no fixture, so it calls MFStartup and
// MFShutdown itself.
class FileByteStreamTest : public MfTest {
 protected:
  void SetUp() override {
    MfTest::SetUp();
    char dir[MAX_PATH], name[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, dir), 0u);
    // With 0 as the number, GetTempFileNameA picks an unused name and creates the empty file, so
    // the name is already taken when the digits are written.
    ASSERT_NE(GetTempFileNameA(dir, "mbs", 0, name), 0u);
    m_path = name;
    // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(m_path, std::ios::binary) << "0123456789";
  }
  void TearDown() override {
    // The streams are locals of the test bodies, so they are already released when the file is
    // deleted.
    DeleteFileA(m_path.c_str());
    MfTest::TearDown();
  }
  std::string m_path;
};

TEST_F(FileByteStreamTest, ReadsAtThePositionAndShortAtTheEnd) {
  ComPtr<IMFByteStream> stream;
  ASSERT_EQ(MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE,
                         Wide(m_path).c_str(), &stream),
            S_OK);
  DWORD caps = 0;
  ASSERT_EQ(stream->GetCapabilities(&caps), S_OK);
  EXPECT_TRUE(caps & MFBYTESTREAM_IS_READABLE);
  EXPECT_TRUE(caps & MFBYTESTREAM_IS_SEEKABLE);
  QWORD length = 0;
  ASSERT_EQ(stream->GetLength(&length), S_OK);
  EXPECT_EQ(length, 10u);

  BYTE buffer[16] = {};
  ULONG read = 0;
  // Four bytes from offset 3 are 3456, and the read itself moves the position to 3 + 4 = 7, where
  // the next read goes on.
  ASSERT_EQ(stream->SetCurrentPosition(3), S_OK);
  ASSERT_EQ(stream->Read(buffer, 4, &read), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), "3456");
  QWORD position = 0;
  ASSERT_EQ(stream->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 7u);

  ASSERT_EQ(stream->Read(buffer, 16, &read), S_OK);  // across the end: the bytes that remain
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), "789");
  // The short read took 10 - 7 = 3 bytes and left the position at the length, 10, which is the end
  // of the stream.
  BOOL end = FALSE;
  ASSERT_EQ(stream->IsEndOfStream(&end), S_OK);
  EXPECT_TRUE(end);

  ASSERT_EQ(stream->Seek(msoBegin, 1, 0, &position), S_OK);
  EXPECT_EQ(position, 1u);
  // msoCurrent counts from where the last seek ended: 1 + 2 = 3, so the next byte read is the
  // digit 3.
  ASSERT_EQ(stream->Seek(msoCurrent, 2, 0, &position), S_OK);
  EXPECT_EQ(position, 3u);
  ASSERT_EQ(stream->Read(buffer, 1, &read), S_OK);
  EXPECT_EQ(buffer[0], '3');

  // Past the end: no bytes, no failure, and the position stays.
  ASSERT_EQ(stream->SetCurrentPosition(20), S_OK);
  // Starts at 1 so that the 0 checked below must have been written by Read.
  read = 1;
  ASSERT_EQ(stream->Read(buffer, 4, &read), S_OK);
  EXPECT_EQ(read, 0u);
  ASSERT_EQ(stream->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 20u);
}

TEST_F(FileByteStreamTest, AnswersAttributesWithItsOriginName) {
  WideString url = Wide(m_path);
  ComPtr<IMFByteStream> stream;
  ASSERT_EQ(MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE, url.c_str(), &stream),
            S_OK);
  ComPtr<IMFAttributes> attributes;
  ASSERT_EQ(stream->QueryInterface(IID_IMFAttributes, reinterpret_cast<void**>(&attributes)), S_OK);
  WCHAR name[MAX_PATH] = {};
  UINT32 chars = 0;
  ASSERT_EQ(attributes->GetString(MF_BYTESTREAM_ORIGIN_NAME, name, MAX_PATH, &chars), S_OK);
  EXPECT_EQ(WideString(name), url);
  // The reported count leaves out the terminator, unlike the buffer size passed in.
  EXPECT_EQ(chars, url.size());
  // The buffer size counts the terminator: one character short fails.
  EXPECT_EQ(attributes->GetString(MF_BYTESTREAM_ORIGIN_NAME, name, static_cast<UINT32>(url.size()), &chars),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(FileByteStreamTest, MissingFileFails) {
  ComPtr<IMFByteStream> stream;
  HRESULT hr = MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE,
                            Wide(m_path + ".missing").c_str(), &stream);
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(stream);
}

TEST_F(FileByteStreamTest, BeginReadCompletesOnAWorkQueueThread) {
  ComPtr<IMFByteStream> stream;
  ASSERT_EQ(MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE,
                         Wide(m_path).c_str(), &stream),
            S_OK);
  BYTE buffer[4] = {};
  ULONG read = 0;
  // Starts as a failure, so S_OK can only come from the EndRead in the callback.
  HRESULT endResult = E_FAIL;
  // The lambda writes endResult and read on the callback's thread; the test looks at them only
  // after WaitFor has seen the call.
  auto callback = RecordingCallback::Create([&](IMFAsyncResult* result) { endResult = stream->EndRead(result, &read); });
  // Only two bytes remain from offset 8, so the request for four also checks a short asynchronous
  // read.
  ASSERT_EQ(stream->SetCurrentPosition(8), S_OK);
  ASSERT_EQ(stream->BeginRead(buffer, 4, callback.Get(), nullptr), S_OK);
  ASSERT_TRUE(callback->WaitFor(1));
  EXPECT_NE(callback->Call(0).thread, std::this_thread::get_id());
  EXPECT_EQ(endResult, S_OK);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(buffer[0], '8');
  EXPECT_EQ(buffer[1], '9');
}

// What the media source relies on in a byte stream over memory: it can seek, says its length,
// reads at its own position however the stream was moved, short at the end, and takes an
// origin name the application sets.
TEST(StreamByteStream, ReadsTheStreamsBytesAtItsOwnPosition) {
  ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
  const BYTE bytes[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  ComPtr<IStream> memory;
  // Attach takes over the reference SHCreateMemStream returns; an ordinary assignment would add a
  // second one and leak the stream.
  memory.Attach(SHCreateMemStream(bytes, sizeof bytes));
  ASSERT_TRUE(memory);
  ComPtr<IMFByteStream> stream;
  ASSERT_EQ(MFCreateMFByteStreamOnStream(memory.Get(), &stream), S_OK);
  DWORD caps = 0;
  ASSERT_EQ(stream->GetCapabilities(&caps), S_OK);
  EXPECT_TRUE(caps & MFBYTESTREAM_IS_READABLE);
  EXPECT_TRUE(caps & MFBYTESTREAM_IS_SEEKABLE);
  QWORD length = 0;
  ASSERT_EQ(stream->GetLength(&length), S_OK);
  EXPECT_EQ(length, 10u);

  ASSERT_EQ(stream->SetCurrentPosition(6), S_OK);
  // Moves the IStream between setting the byte stream's position and reading. A Read that trusted
  // the IStream's own pointer would return 12345678 from offset 1, not the four bytes from offset
  // 6.
  LARGE_INTEGER elsewhere;
  elsewhere.QuadPart = 1;
  ASSERT_EQ(memory->Seek(elsewhere, STREAM_SEEK_SET, nullptr), S_OK);  // the application moves its stream
  BYTE got[8] = {};
  ULONG read = 0;
  ASSERT_EQ(stream->Read(got, 8, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), read), "6789");
  QWORD position = 0;
  ASSERT_EQ(stream->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 10u);

  ComPtr<IMFAttributes> attributes;
  ASSERT_EQ(stream->QueryInterface(IID_IMFAttributes, reinterpret_cast<void**>(&attributes)), S_OK);
  ASSERT_EQ(attributes->SetString(MF_BYTESTREAM_ORIGIN_NAME, Wide("C:\\other.mkv").c_str()), S_OK);
  UINT32 chars = 0;
  EXPECT_EQ(attributes->GetStringLength(MF_BYTESTREAM_ORIGIN_NAME, &chars), S_OK);
  // The doubled backslash is one character, so the name has 12: two for the drive, one backslash
  // and nine for other.mkv.
  EXPECT_EQ(chars, 12u);
  stream.Reset();
  memory.Reset();
  MFShutdown();
}

}  // namespace
