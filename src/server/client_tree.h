#pragma once
// The web client's built files (index.html and assets/), served by the router.
// Either embedded in the program or, for tests, read from a directory.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

struct ClientFile {
  std::string_view data;
  int64_t mtime = 0;  // seconds since the epoch
};

class ClientTree {
 public:
  struct Entry {
    std::string_view path;  // relative, with '/' separators
    std::string_view data;
    int64_t mtime;
  };

  ClientTree() = default;
  ClientTree(std::initializer_list<Entry> entries);
  // Reads every regular file below `dir`; an unreadable directory gives an empty tree.
  static ClientTree FromDirectory(const std::string& dir);

  // Only exact relative paths of files in the tree match, so nothing outside it can be named.
  const ClientFile* find(std::string_view relativePath) const;
  bool empty() const { return files_.empty(); }

 private:
  std::map<std::string, ClientFile, std::less<>> files_;
  std::shared_ptr<std::vector<std::string>> owned_;  // contents read from disk
};

// The files built into the program.
ClientTree embeddedClient();

}  // namespace tv
