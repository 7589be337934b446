// A fresh working directory for one test, removed afterwards.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/non_copyable.h"

namespace tarn::test {

class TempDir : NonCopyable {
 public:
  TempDir();
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  void write(std::string_view name, std::string_view contents) const;
  std::string read(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// Runs the test body with the working directory changed, and changes it back.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& dir);
  ~WorkingDirectory();

 private:
  std::filesystem::path previous_;
};

}  // namespace tarn::test
