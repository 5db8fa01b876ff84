#pragma once

// Digests and Ed25519 signatures through OpenSSL.

#include <memory>
#include <string>
#include <string_view>

#include "kernel/error.h"

namespace qev::desktop::updates {

// A running SHA-256 or SHA-512 digest.
class Hasher {
 public:
  // algo: "sha256" or "sha512".
  static Expected<Hasher> New(std::string_view algo);
  void Update(std::string_view bytes);
  // The raw digest; the hasher is spent afterwards.
  std::string Final();

 private:
  struct Ctx;
  explicit Hasher(std::shared_ptr<Ctx> c) : ctx_(std::move(c)) {}
  std::shared_ptr<Ctx> ctx_;
};

// An Ed25519 public key read from PEM (SubjectPublicKeyInfo).
class PublicKey {
 public:
  static Expected<PublicKey> FromPEM(std::string_view pem);
  bool Verify(std::string_view message, std::string_view signature) const;

 private:
  struct Key;
  explicit PublicKey(std::shared_ptr<Key> k) : key_(std::move(k)) {}
  std::shared_ptr<Key> key_;
};

}  // namespace qev::desktop::updates
