/*
 * Checks how a configured minisign key is read and how a signature over a file on disk is
 * verified. The inputs are not stored samples: one Signer with a fixed seed builds the key text
 * and the signature text with libsodium, so a case can spoil exactly one part and leave the rest
 * valid. A success is checked by the value handed back, a failure by its exact error text.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>

#include "shell/minisign.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

std::string b64(std::string_view bytes) {
  // The macro's length includes the terminating NUL that sodium_bin2base64 writes. Three input
  // bytes give 4 characters plus the NUL, so 5 are allocated and the last one is dropped below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}
std::string bytes(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A key pair made from a fixed seed, written out as minisign writes its files.
struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  const std::string id = "\x01\x02\x03\x04\x05\x06\x07\x08";
  Signer() {
    // The library has to be initialised before its other functions are used. A repeated call
    // returns 1, so only a negative value is a failure.
    if (sodium_init() < 0) std::abort();
    // Sets the first byte to 7 and the rest to zero, so every run gets the same key pair.
    unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    crypto_sign_seed_keypair(pk, sk, seed);
  }
  // Two letters, the 8-byte id and the 32-byte key make 42 bytes, which encode to 56 characters.
  std::string key_line() const { return b64("Ed" + id + bytes(pk, sizeof pk)); }
  // The configured text is base64 twice over: the key line is encoded already, and then the whole
  // two-line file is encoded again.
  std::string configured(const std::string& line) const {
    return b64("untrusted comment: minisign public key\n" + line + "\n");
  }
  std::string sign(std::string_view message, bool prehash) const {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    // The signature covers either the 64-byte BLAKE2b hash of the message or the message itself.
    // The archive is signed in the first way, the comment in the second.
    std::string signed_part = prehash ? bytes(hash, sizeof hash) : std::string(message);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                         sk);
    return bytes(sig, sizeof sig);
  }
  // The .minisig text; `global` replaces the global signature line when given.
  std::string signature_file(std::string_view archive, const std::string& comment,
                             std::optional<std::string> global = std::nullopt) const {
    std::string sig = sign(archive, true);
    // "ED" marks a signature over the hash, whereas the key line carries "Ed". The id has to be
    // the one in the key line.
    std::string line = b64("ED" + id + sig);
    // The global signature covers the raw 64 signature bytes followed directly by the comment, not
    // their base64 form. It ties the comment to this one archive signature.
    if (!global) global = b64(sign(sig + comment, false));
    return "untrusted comment: signature\n" + line + "\ntrusted comment: " + comment + "\n" + *global + "\n";
  }
};

struct KeyCase {
  std::string label;
  std::string configured;
  std::string error;  // empty: the key reads
  // GoogleTest would otherwise print the whole struct for a parameter; the label keeps failure
  // output readable.
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.label; }
};

class ConfiguredKey : public testing::TestWithParam<KeyCase> {};

TEST_P(ConfiguredKey, ReadsOrSaysWhy) {
  const auto& c = GetParam();
  auto key = shell::read_minisign_pubkey(c.configured);
  if (c.error.empty()) {
    ASSERT_TRUE(key.ok()) << key.error();
    // The id is stored with its lowest byte first and shown as a number, so the bytes 01 to 08
    // read backwards in the text.
    EXPECT_EQ(shell::key_id_text(key->key_id), "0807060504030201");
  } else {
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error(), c.error);
  }
}

const Signer kSigner;

// The cases fail at successive steps: the outer base64, the two-line shape, then the content of
// the key line. The cut key keeps 40 of its 56 characters, which is still well-formed base64 but
// decodes to 30 bytes instead of 42, so it is the length that gives it away.
INSTANTIATE_TEST_SUITE_P(Table, ConfiguredKey,
                         testing::Values(KeyCase{"a minisign key file", kSigner.configured(kSigner.key_line()), ""},
                                         KeyCase{"empty text", "", "the update key is not a minisign public key"},
                                         KeyCase{"not base64", "RWQ*", "the update key is not valid base64"},
                                         KeyCase{"an empty key line", kSigner.configured(""),
                                                 "the update key is not a minisign Ed25519 public key"},
                                         KeyCase{"a key line of white space", kSigner.configured(" \t"),
                                                 "the update key is not a minisign Ed25519 public key"},
                                         KeyCase{"a key cut short",
                                                 kSigner.configured(kSigner.key_line().substr(0, 40)),
                                                 "the update key is not a minisign Ed25519 public key"},
                                         KeyCase{"no comment line", b64(kSigner.key_line() + "\n"),
                                                 "the update key is not a minisign public key"}),
                         NV_CASE_NAMES(label));

struct SignatureCase {
  std::string label;
  std::string text;
  std::string error;  // empty: verifies
  friend void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.label; }
};

class Signature : public testing::TestWithParam<SignatureCase> {};

const std::string kArchive = "the archive's bytes";

TEST_P(Signature, VerifiesOrSaysWhy) {
  const auto& c = GetParam();
  TempDir dir;
  const auto file = dir.path() / "update.tar.gz";
  // The temporary stream is closed when the statement ends, so the bytes are on disk before the
  // verification reads the file.
  std::ofstream(file, std::ios::binary) << kArchive;
  auto key = shell::read_minisign_pubkey(kSigner.configured(kSigner.key_line()));
  ASSERT_TRUE(key.ok()) << key.error();
  auto r = shell::verify_minisign(*key, file, c.text);
  if (c.error.empty()) {
    ASSERT_TRUE(r.ok()) << r.error();
    // A successful verification hands back the comment that the global signature covers.
    EXPECT_EQ(*r, "norvane-desktop 0.61.0");
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

// Each failing case breaks one thing. The case with the empty signature line still has a global
// line of the right size, 64 bytes. The signature of the other bytes comes from the same key with
// a matching id, so only the comparison with the archive can reject it.
INSTANTIATE_TEST_SUITE_P(
    Table, Signature,
    testing::Values(SignatureCase{"signed", kSigner.signature_file(kArchive, "norvane-desktop 0.61.0"), ""},
                    SignatureCase{"empty text", "", "the signature is not in minisign's format"},
                    SignatureCase{"an empty signature line",
                                  "untrusted comment: s\n\ntrusted comment: t\n" + b64(std::string(64, 'g')) + "\n",
                                  "the signature is not in minisign's format"},
                    SignatureCase{"an empty global signature line",
                                  kSigner.signature_file(kArchive, "norvane-desktop 0.61.0", ""),
                                  "the signature's trusted comment is not signed"},
                    SignatureCase{"another file's signature", kSigner.signature_file("other bytes", "c"),
                                  "the archive does not match its signature"}),
    NV_CASE_NAMES(label));

}  // namespace
}  // namespace nv::test
