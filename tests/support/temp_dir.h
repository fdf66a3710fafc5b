// A temporary directory for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/ebml_builder.h"

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  // Writes bytes to a file in the directory and returns its full path.
  std::string Write(const std::string& name, const ebml_test::Bytes& bytes) const;

 private:
  std::filesystem::path m_path;
};

}  // namespace test_support
