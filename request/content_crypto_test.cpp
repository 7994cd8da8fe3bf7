/*
 * Tests the text and JSON forms of CryptoAlgorithm and AES-CTR on Content. AESBlock is the
 * reference: it encrypts one block with AES in ECB mode. In counter mode, encrypting zeros yields
 * the key stream itself, so block k must equal AES of k as a big-endian 16-byte number. Other
 * tests cover round trips, key-size errors, dispatch by algorithm and that the receiver is left
 * unchanged.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "errors/error.hpp"
#include "errors/sentinels.hpp"
#include "request/content.hpp"

namespace tes::request {
namespace {

std::string AESBlock(std::string_view key, std::string_view block) {
  const EVP_CIPHER* c = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, c, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  // Padding is off so exactly one 16-byte block comes out.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::string out(16, '\0');
  int n = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, reinterpret_cast<const unsigned char*>(block.data()), 16);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

TEST(CryptoAlgorithm, TextForms) {
  EXPECT_EQ(CryptoAlgorithm::NONE.String(), "NONE");
  EXPECT_EQ(CryptoAlgorithm::AESCTR.String(), "AESCTR");
  // Values with no name print as "Unknown" followed by their number.
  EXPECT_EQ(CryptoAlgorithm(2).String(), "Unknown 2");
  EXPECT_EQ(core::Sprintf("%s/%v", CryptoAlgorithm::AESCTR, CryptoAlgorithm(7)), "AESCTR/Unknown 7");
  EXPECT_EQ(CryptoAlgorithm::AESCTR.MarshalJSON(), "\"AESCTR\"");
  EXPECT_EQ(CryptoAlgorithm(9).MarshalJSON(), "\"Unknown 9\"");
}

TEST(CryptoAlgorithm, FromString) {
  EXPECT_EQ(*CryptoAlgorithmFromString("AESCTR"), CryptoAlgorithm::AESCTR);
  EXPECT_EQ(*CryptoAlgorithmFromString("NONE"), CryptoAlgorithm::NONE);
  // Matching is case-sensitive, and a failed parse still yields NONE alongside an ArgumentInvalid
  // error.
  auto bad = CryptoAlgorithmFromString("aesctr");
  EXPECT_EQ(bad.value(), CryptoAlgorithm::NONE);
  ASSERT_TRUE(bad.err());
  EXPECT_TRUE(errors::Is(bad.err(), errors::ArgumentInvalid));
  EXPECT_EQ(bad.err().Message(), "Argument algorithm is invalid (value: aesctr)");
}

TEST(CryptoAlgorithm, ReadingJSON) {
  CryptoAlgorithm a = CryptoAlgorithm::NONE;
  EXPECT_FALSE(a.UnmarshalJSON("\"AESCTR\""));
  EXPECT_EQ(a, CryptoAlgorithm::AESCTR);

  // A string naming no algorithm resets the value to NONE and wraps exactly one ArgumentInvalid
  // cause; non-strings and malformed JSON leave the value as it was.
  core::Err err = a.UnmarshalJSON("\"aesctr\"");
  ASSERT_TRUE(err);
  EXPECT_EQ(a, CryptoAlgorithm::NONE);  // another text resets the value
  EXPECT_TRUE(errors::Is(err, errors::JSONUnmarshalError));
  const errors::Error* rec = errors::AsRecord(err);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(rec->Causes.size(), 1u);
  EXPECT_TRUE(errors::Is(rec->Causes[0], errors::ArgumentInvalid));

  a = CryptoAlgorithm::AESCTR;
  err = a.UnmarshalJSON("1");
  ASSERT_TRUE(err);
  EXPECT_TRUE(errors::Is(err, errors::JSONUnmarshalError));
  EXPECT_EQ(a, CryptoAlgorithm::AESCTR);  // not a string: unchanged
  EXPECT_TRUE(a.UnmarshalJSON("{"));
  EXPECT_EQ(a, CryptoAlgorithm::AESCTR);
}

TEST(ContentCrypto, AESCTRRoundTrip) {
  for (size_t keyLen : {16u, 24u, 32u}) {
    std::string key(keyLen, '\0');
    for (size_t i = 0; i < keyLen; ++i) key[i] = static_cast<char>(i * 7 + 1);
    std::string clear;
    // 1000 bytes is 62 full blocks plus 8, so a final partial block is exercised for every key
    // size.
    for (int i = 0; i < 1000; ++i) clear.push_back(static_cast<char>(i));
    Content c = ContentWithData(Bytes(clear), "application/octet-stream");
    c.Name = "x.bin";
    auto enc = c.EncryptWithAESCTR(key);
    ASSERT_FALSE(enc.err());
    EXPECT_EQ(enc->Data.size(), clear.size());
    // The ciphertext must differ from the clear text yet keep its length and every other field.
    EXPECT_NE(enc->Data.view(), clear);
    EXPECT_EQ(enc->Type, c.Type);
    EXPECT_EQ(enc->Name, "x.bin");
    EXPECT_EQ(enc->Length, c.Length);
    auto dec = enc->DecryptWithAESCTR(key);
    ASSERT_FALSE(dec.err());
    EXPECT_EQ(dec->Data.view(), clear);
    EXPECT_EQ(c.Data.view(), clear);  // the receiver is never changed
  }
}

TEST(ContentCrypto, KeyStreamStartsAtCounterZero) {
  std::string key = "0123456789abcdef";
  Content zeros = ContentWithData(Bytes(std::string(48, '\0')));
  auto enc = zeros.EncryptWithAESCTR(key);
  ASSERT_FALSE(enc.err());
  std::string block(16, '\0');
  EXPECT_EQ(enc->Data.view().substr(0, 16), AESBlock(key, block));
  // The second block uses counter 1, held in the last byte because the counter is big-endian.
  block[15] = 1;
  EXPECT_EQ(enc->Data.view().substr(16, 16), AESBlock(key, block));
  block[15] = 2;
  EXPECT_EQ(enc->Data.view().substr(32, 16), AESBlock(key, block));
}

TEST(ContentCrypto, CounterCarriesAcrossAllSixteenBytes) {
  // Encrypting at an offset of 2^64 blocks is not practical, but a carry out of the low byte
  // must reach the next: block 256 uses the counter ...0100.
  std::string key = "0123456789abcdef";
  Content zeros = ContentWithData(Bytes(std::string(257 * 16, '\0')));
  auto enc = zeros.EncryptWithAESCTR(key);
  std::string block(16, '\0');
  // 256 is 0x0100, so byte 14 holds 1 and byte 15 is back to 0.
  block[14] = 1;
  EXPECT_EQ(enc->Data.view().substr(256 * 16, 16), AESBlock(key, block));
}

TEST(ContentCrypto, BadKeySize) {
  // A 15-byte key fits none of the AES sizes.
  std::string key = "secret-key-1234";  // 15 bytes
  auto r = ContentWithData(Bytes("data")).EncryptWithAESCTR(key);
  ASSERT_TRUE(r.err());
  const errors::Error* rec = errors::AsRecord(r.err());
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(errors::Is(r.err(), errors::ArgumentInvalid));
  EXPECT_EQ(rec->What, "key");
  EXPECT_EQ(rec->Value.AsInt(), 15);
  EXPECT_TRUE(rec->HasCauses());
  // Both verbose formats are searched for the key; only its length may appear.
  std::string all = core::Sprintf("%+v %#v", r.err(), r.err());
  EXPECT_EQ(all.find(key), std::string::npos);
  EXPECT_NE(r.err().Message().find("invalid key size 15"), std::string::npos);
  // An empty key fails the same way through Decrypt.
  EXPECT_TRUE(ContentWithData(Bytes("data")).Decrypt(CryptoAlgorithm::AESCTR, "").err());
}

TEST(ContentCrypto, EncryptByAlgorithm) {
  Content c = ContentWithData(Bytes("clear"), "text/plain");
  auto none = c.Encrypt(CryptoAlgorithm::NONE, "ignored");
  ASSERT_FALSE(none.err());
  EXPECT_EQ(*none, c);
  // NONE must share the bytes, not copy them.
  EXPECT_TRUE(none->Data.SharesWith(c.Data));
  auto same = c.Decrypt(CryptoAlgorithm::NONE, "");
  EXPECT_EQ(*same, c);

  std::string key(32, 'k');
  auto enc = c.Encrypt(CryptoAlgorithm::AESCTR, key);
  ASSERT_FALSE(enc.err());
  // Encrypt with AESCTR must match calling EncryptWithAESCTR directly.
  EXPECT_EQ(enc->Data.view(), c.EncryptWithAESCTR(key)->Data.view());
  EXPECT_EQ(enc->Decrypt(CryptoAlgorithm::AESCTR, key)->Data.view(), "clear");

  auto bad = c.Encrypt(CryptoAlgorithm(2), key);
  ASSERT_TRUE(bad.err());
  EXPECT_TRUE(errors::Is(bad.err(), errors::InvalidType));
  // The record's What names the unknown algorithm's text.
  EXPECT_EQ(errors::AsRecord(bad.err())->What, "Unknown 2");
  EXPECT_TRUE(c.Decrypt(CryptoAlgorithm(5), key).err());
}

}  // namespace
}  // namespace tes::request
