/*
 * Builds a lookup from relative path to file bytes, either from entries listed in code or by
 * reading a directory. The map holds views, so the bytes live elsewhere: in the caller's storage
 * for listed entries, or in a shared vector of strings for a directory.
 */
#include "server/client_tree.h"

#include <chrono>
#include <filesystem>
#include <fstream>

namespace tv {

ClientTree::ClientTree(std::initializer_list<Entry> entries) {
  for (const Entry& e : entries) files_.emplace(std::string(e.path), ClientFile{e.data, e.mtime});
}

ClientTree ClientTree::FromDirectory(const std::string& dir) {
  namespace fs = std::filesystem;
  ClientTree tree;
  tree.owned_ = std::make_shared<std::vector<std::string>>();
  std::error_code ec;
  std::vector<std::pair<std::string, int64_t>> found;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    tree.owned_->emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto mtime = std::chrono::file_clock::to_sys(it->last_write_time(ec));
    found.emplace_back(fs::relative(it->path(), dir, ec).generic_string(),
                       std::chrono::duration_cast<std::chrono::seconds>(mtime.time_since_epoch()).count());
  }
  // Views are taken only after the last read: a growing vector moves its strings, and short
  // strings hold their bytes inside themselves, so an earlier view could dangle.
  for (size_t i = 0; i < found.size(); ++i) {
    tree.files_.emplace(found[i].first, ClientFile{(*tree.owned_)[i], found[i].second});
  }
  return tree;
}

const ClientFile* ClientTree::find(std::string_view relativePath) const {
  auto it = files_.find(relativePath);
  return it == files_.end() ? nullptr : &it->second;
}

}  // namespace tv
