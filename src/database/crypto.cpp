/*
 * Makes and checks bcrypt password hashes and draws random text from OpenSSL's generator. Hashing
 * and checking give each crypt_r call its own work area, so concurrent calls share no state.
 * Failures come back as an Error, except in the password check, which answers false.
 */
#include "database/crypto.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <memory>

namespace tv::db {

Result<std::string> HashPassword(std::string_view password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2b$", 10, nullptr, 0, salt, sizeof salt) == nullptr) {
    return std::unexpected(Error{"无法生成密码盐"});
  }
  // crypt_data is large, so it lives on the heap; make_unique also zeroes it, as crypt_r expects.
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(std::string(password).c_str(), salt, data.get());
  if (hash == nullptr || hash[0] == '*') return std::unexpected(Error{"无法计算密码摘要"});
  return std::string(hash);
}

bool VerifyPassword(std::string_view password, const std::string& hash) {
  if (hash.empty()) return false;
  auto data = std::make_unique<crypt_data>();
  // The stored hash serves as the setting: its prefix carries the algorithm, cost and salt.
  const char* computed = crypt_r(std::string(password).c_str(), hash.c_str(), data.get());
  if (computed == nullptr || computed[0] == '*') return false;
  std::string_view got(computed);
  return got.size() == hash.size() && CRYPTO_memcmp(got.data(), hash.data(), got.size()) == 0;
}

Result<std::string> RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    return std::unexpected(Error{"系统随机数源不可用"});
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

Result<std::string> RandomPassword(size_t length) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - 256 % kAlphabet.size();
  std::string out;
  while (out.size() < length) {
    unsigned char byte;
    if (RAND_bytes(&byte, 1) != 1) return std::unexpected(Error{"系统随机数源不可用"});
    // With 57 characters the limit is 228: bytes 228 to 255 are drawn again, leaving four byte
    // values per character.
    if (byte < limit) out += kAlphabet[byte % kAlphabet.size()];
  }
  return out;
}

}  // namespace tv::db
