// A fresh instrument root for one test: drives c/ and d/ in a temporary folder,
// installed as the host root, removed afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace q7test {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }
  // Host path of a file below the root ("c/studies/setup.hdw").
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes a file below the root, creating its folders.
  void write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const;
  void write(const std::string& relative, const std::string& text) const;
  std::vector<std::uint8_t> read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void mkdir(const std::string& relative) const;
  // Names in a folder below the root, sorted.
  std::vector<std::string> list(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace q7test
