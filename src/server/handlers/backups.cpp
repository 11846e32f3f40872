// Database backups beside the database file, each catalogued with its SHA-256
// digest, and the restore that only proceeds while a file still has it.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "server/handlers/handlers.h"
#include "server/helpers.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

struct Digest {
  std::string hex;  // lowercase SHA-256
  int64_t bytes = 0;
};

fs::path backupDir() {
  std::error_code ec;
  fs::path dir = fs::path(db::Path()).parent_path() / "backups";
  fs::path absolute = fs::absolute(dir, ec);
  return ec ? dir : absolute;
}

bool fileMissing(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0;
}

// Creates the new backup file under a name no file has yet: "Trevanto_<stamp>.db",
// then "Trevanto_<stamp>_2.db" and on for backups made within the same second.
// Creating it exclusively means no backup ever replaces another.
std::optional<fs::path> claimBackupFile(const fs::path& dir, const std::string& stamp) {
  constexpr int kMaxPerSecond = 1000;
  for (int n = 1; n <= kMaxPerSecond; ++n) {
    const std::string name = "Trevanto_" + stamp + (n == 1 ? "" : "_" + std::to_string(n)) + ".db";
    const fs::path target = dir / name;
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return target;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Digest> fileHash(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  Digest digest;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = in.gcount();
    if (n > 0 && EVP_DigestUpdate(md.get(), buffer.data(), static_cast<size_t>(n)) != 1) return std::nullopt;
    digest.bytes += n;
  }
  if (in.bad()) return std::nullopt;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(md.get(), out, &length) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    digest.hex += kHex[out[i] >> 4];
    digest.hex += kHex[out[i] & 15];
  }
  return digest;
}

}  // namespace

void listBackups(Context& ctx) {
  auto rows = db::QueryMaps("SELECT * FROM backup_index ORDER BY id DESC");
  if (!rows) {
    ctx.fail(500, "读取备份记录失败");
    return;
  }
  for (json& row : *rows) row["missing"] = fileMissing(asString(row["file_path"]));
  ctx.ok(*rows);
}

void createBackup(Context& ctx) {
  const fs::path dir = backupDir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) fs::permissions(dir, fs::perms::owner_all, ec);
  if (ec) {
    ctx.fail(500, "创建备份目录失败");
    return;
  }
  auto target = claimBackupFile(dir, db::FormatLocal(db::CurrentTime(), "%Y%m%d_%H%M%S"));
  if (!target) {
    ctx.fail(500, "数据库备份失败");
    return;
  }
  // The online backup copies a consistent state, WAL content included, while
  // other requests wait for the connection only as long as the copy takes.
  if (!db::Snapshot(target->string())) {
    fs::remove(*target, ec);
    ctx.fail(500, "数据库备份失败");
    return;
  }
  auto digest = fileHash(target->string());
  if (!digest) {
    ctx.fail(500, "数据库备份校验失败");
    return;
  }
  const std::string name = target->filename().string();
  auto saved = db::Exec("INSERT INTO backup_index(file_path,file_name,size,sha256,created_at) VALUES(?,?,?,?,?)",
                        {target->string(), name, digest->bytes, digest->hex, db::Now()});
  if (!saved) {
    ctx.fail(500, "保存备份记录失败");
    return;
  }
  logAction(ctx.req, "数据库", "备份", name, "", std::to_string(digest->bytes) + " 字节");
  ctx.ok(json{{"file_name", name}, {"message", "数据库备份成功"}});
}

void restoreBackup(Context& ctx) {
  auto row = db::QueryOne("SELECT * FROM backup_index WHERE id=?", {ctx.paramId("id")});
  if (!row || !*row) {
    ctx.fail(404, "备份记录不存在");
    return;
  }
  const std::string path = asString((**row)["file_path"]);
  if (fileMissing(path)) {
    ctx.fail(400, "备份文件不存在，无法恢复");
    return;
  }
  auto digest = fileHash(path);
  if (!digest || digest->hex != asString((**row)["sha256"])) {
    ctx.fail(400, "备份文件校验失败，文件可能已损坏");
    return;
  }
  if (!db::Restore(path)) {
    ctx.fail(500, "数据库恢复失败");
    return;
  }
  logAction(ctx.req, "数据库", "恢复", asString((**row)["file_name"]), "", "已用备份恢复数据库");
  ctx.ok(json{{"message", "数据库已恢复，请重新登录确认数据"}});
}

}  // namespace tv
