/*
 * Encrypts and decrypts Content bodies with AES in counter mode through OpenSSL, and dispatches by
 * algorithm. The key length picks the AES variant. The body runs through the cipher in slices into
 * a fresh buffer, and every field but Data is copied from the input. Counter mode only XORs a key
 * stream, so one routine serves both directions.
 */
#include <openssl/evp.h>

#include <memory>

#include "errors/error.hpp"
#include "request/content.hpp"

namespace tes::request {

namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

core::Err CipherFailure(const char* what) { return core::MakeError("crypto.Error", std::string("crypto/aes: ") + what); }

// AES in counter mode with a zero initial counter block, incremented as one 128-bit
// big-endian number per block (OpenSSL's CTR mode counts the same way).
core::Result<Content> AESCTR(const Content& in, std::string_view key) {
  const EVP_CIPHER* cipher = nullptr;
  // Keys of 16, 24 or 32 bytes select AES-128, -192 or -256; any other length fails before any
  // cipher work.
  switch (key.size()) {
    case 16:
      cipher = EVP_aes_128_ctr();
      break;
    case 24:
      cipher = EVP_aes_192_ctr();
      break;
    case 32:
      cipher = EVP_aes_256_ctr();
      break;
    default: {
      // Only the length of the key is ever reported.
      core::Err sizeErr = core::MakeError("aes.KeySizeError", core::Sprintf("crypto/aes: invalid key size %d", key.size()));
      // The error names the argument "key" and carries only the length, e.g. 15, as its value,
      // wrapping the key-size error.
      errors::Error invalid = errors::ArgumentInvalid;
      invalid.What = "key";
      invalid.Value = key.size();
      return invalid.Wrap(sizeErr);
    }
  }
  // The deleter frees the context on every return path, including failures inside the loop.
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return CipherFailure("cannot create cipher context");
  static const unsigned char zero_iv[16] = {0};
  if (EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), zero_iv) != 1) {
    return CipherFailure("cannot initialise cipher");
  }
  char* out = nullptr;
  // Output is exactly as long as the input; an empty or nil body skips the loop and yields an
  // empty, non-nil buffer.
  Bytes result = Bytes::Allocate(in.Data.size(), &out);
  const unsigned char* src = in.Data.udata();
  size_t left = in.Data.size();
  auto* dst = reinterpret_cast<unsigned char*>(out);
  // EVP takes int lengths; large bodies go through in slices.
  constexpr size_t kSlice = size_t{1} << 30;
  while (left > 0) {
    int n = static_cast<int>(std::min(left, kSlice));
    int outl = 0;
    if (EVP_EncryptUpdate(ctx.get(), dst, &outl, src, n) != 1 || outl != n) return CipherFailure("cipher failed");
    src += n;
    dst += n;
    left -= static_cast<size_t>(n);
  }
  Content c;
  c.Type = in.Type;
  c.Name = in.Name;
  c.URL = in.URL;
  c.Length = in.Length;
  c.Headers = in.Headers;
  c.Cookies = in.Cookies;
  c.Data = std::move(result);
  return c;
}

}  // namespace

core::Result<Content> Content::EncryptWithAESCTR(std::string_view key) const { return AESCTR(*this, key); }
core::Result<Content> Content::DecryptWithAESCTR(std::string_view key) const { return AESCTR(*this, key); }

core::Result<Content> Content::Encrypt(CryptoAlgorithm algorithm, std::string_view key) const {
  // NONE returns a copy whose Data shares the receiver's bytes.
  if (algorithm == CryptoAlgorithm::NONE) return *this;
  if (algorithm == CryptoAlgorithm::AESCTR) return EncryptWithAESCTR(key);
  // The error carries the algorithm's text, e.g. "Unknown 2".
  return errors::InvalidType.With(algorithm.String());
}

core::Result<Content> Content::Decrypt(CryptoAlgorithm algorithm, std::string_view key) const {
  if (algorithm == CryptoAlgorithm::NONE) return *this;
  if (algorithm == CryptoAlgorithm::AESCTR) return DecryptWithAESCTR(key);
  return errors::InvalidType.With(algorithm.String());
}

}  // namespace tes::request
