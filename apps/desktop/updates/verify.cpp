#include "apps/desktop/updates/verify.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace qev::desktop::updates {

struct Hasher::Ctx {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Expected<Hasher> Hasher::New(std::string_view algo) {
  const EVP_MD* md = algo == "sha256" ? EVP_sha256() : algo == "sha512" ? EVP_sha512() : nullptr;
  if (!md) return Fail("unsupported digest algorithm " + std::string(algo));
  auto c = std::make_shared<Ctx>();
  if (!c->md || EVP_DigestInit_ex(c->md, md, nullptr) != 1) return Fail("cannot start a digest");
  return Hasher(std::move(c));
}

void Hasher::Update(std::string_view bytes) {
  EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

std::string Hasher::Final() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx_->md, out, &n) != 1) return {};
  return std::string(reinterpret_cast<char*>(out), n);
}

struct PublicKey::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

Expected<PublicKey> PublicKey::FromPEM(std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return Fail("cannot read the public key");
  auto k = std::make_shared<Key>();
  k->pkey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!k->pkey) return Fail("the public key is not a PEM public key");
  if (EVP_PKEY_id(k->pkey) != EVP_PKEY_ED25519) return Fail("the public key is not an Ed25519 key");
  return PublicKey(std::move(k));
}

bool PublicKey::Verify(std::string_view message, std::string_view signature) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return false;
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key_->pkey) == 1 &&
            EVP_DigestVerify(
                ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

}  // namespace qev::desktop::updates
