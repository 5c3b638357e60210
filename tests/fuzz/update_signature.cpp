// What the updater reads from outside: the configured minisign key, the signature of an archive,
// the versions it compares, and the entries of the archive. Properties: a key reads only from a
// minisign key file and reads back as written; nothing but the genuine signature and trusted
// comment verify; version order is a total order (reflexive, antisymmetric, transitive); an
// accepted entry, and the target of an accepted link, stay inside the folder they unpack into.
#include <sodium.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "fuzz_support.hpp"
#include "shell/minisign.hpp"
#include "shell/updater.hpp"

namespace nv::fuzz {
namespace {

namespace fs = std::filesystem;

std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}
std::string as_text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A fixed key and one archive signed with it, as minisign would sign it. The committed corpus
// holds this signature, so the fuzzer starts from text that verifies.
struct Genuine {
  std::string key_file;  // configured form: base64 of the key file
  shell::MinisignKey key;
  fs::path archive;
  std::string signature;  // the 64 signature bytes
  std::string comment = "timestamp:1700000000\tfile:norvane-desktop.tar.gz";
  Genuine() {
    if (sodium_init() < 0) std::abort();
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], seed[crypto_sign_SEEDBYTES] = {42};
    crypto_sign_seed_keypair(pk, sk, seed);
    const std::string id = "\x11\x22\x33\x44\x55\x66\x77\x88";
    key_file = b64("untrusted comment: minisign public key\n" + b64("Ed" + id + as_text(pk, sizeof pk)) + "\n");
    key = *shell::read_minisign_pubkey(key_file);
    archive = fs::temp_directory_path() / "nv-fuzz-update.tar.gz";
    std::ofstream(archive, std::ios::binary) << "the archive";
    unsigned char hash[crypto_generichash_BYTES_MAX], sig[crypto_sign_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>("the archive"), 11, nullptr, 0);
    crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
    signature = as_text(sig, sizeof sig);
  }
};

const Genuine& genuine() {
  static const Genuine g;
  return g;
}

std::vector<uint8_t> base64_bytes(std::string_view line) {
  std::vector<uint8_t> out(line.size() + 1);
  size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), line.data(), line.size(), " \r\n\t", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(len);
  return out;
}

std::string_view line_of(std::string_view text, size_t n) {
  for (; n > 0; --n) text.remove_prefix(std::min(text.size(), text.find('\n') + 1));
  auto line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void configured_key(std::string_view text) {
  auto key = shell::read_minisign_pubkey(text);
  if (!key) return;
  const std::string raw = "Ed" + as_text(key->key_id.data(), 8) + as_text(key->key.data(), 32);
  auto again = shell::read_minisign_pubkey(b64("untrusted comment: k\n" + b64(raw) + "\n"));
  FUZZ_CHECK(again.ok() && again->key == key->key && again->key_id == key->key_id, "a key reads back as written");
  auto file = base64_bytes(text);
  std::string file_text(file.begin(), file.end());
  FUZZ_CHECK(file_text.rfind("untrusted comment:", 0) == 0, "a key comes from a minisign key file");
  auto line = base64_bytes(line_of(file_text, 1));
  FUZZ_CHECK(line.size() == 42 && std::equal(line.begin() + 10, line.end(), key->key.begin()), "the key is its line");
}

void signature(std::string_view text) {
  const auto& g = genuine();
  auto r = shell::verify_minisign(g.key, g.archive, text);
  if (!r) return;
  auto sig = base64_bytes(line_of(text, 1));
  FUZZ_CHECK(sig.size() == 74 && as_text(sig.data() + 10, 64) == g.signature, "only the genuine signature verifies");
  FUZZ_CHECK(*r == g.comment, "only the genuine trusted comment verifies");
}

void versions(std::string_view text) {
  auto parts = split_at_nul(text);
  parts.resize(3);
  const auto &a = parts[0], &b = parts[1], &c = parts[2];
  auto valid = [](const std::string& v) { return shell::compare_versions(v, v).has_value(); };
  auto ab = shell::compare_versions(a, b), ba = shell::compare_versions(b, a);
  FUZZ_CHECK(ab.has_value() == (valid(a) && valid(b)) && ba.has_value() == ab.has_value(),
             "a comparison fails only for a text that is no version");
  if (valid(a)) FUZZ_CHECK(*shell::compare_versions(a, a) == 0, "a version equals itself");
  if (ab) FUZZ_CHECK(*ab == -*ba, "swapping two versions turns their order around");
  auto bc = shell::compare_versions(b, c), ac = shell::compare_versions(a, c);
  if (ab && bc && *ab <= 0 && *bc <= 0) FUZZ_CHECK(ac && *ac <= 0, "version order is transitive");
}

bool inside(const fs::path& folder, const fs::path& p) {
  auto rel = p.lexically_normal().lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

void archive_entry(const uint8_t kind, std::string_view text) {
  auto parts = split_at_nul(text);
  parts.resize(2);
  const std::string &path = parts[0], &target = parts[1];
  const bool is_file = kind % 4 == 0, is_dir = kind % 4 == 1, is_link = kind % 4 == 2;
  if (!shell::check_archive_entry(path, is_file, is_dir, is_link, target)) return;
  const fs::path staging = "/opt/staging";
  FUZZ_CHECK(is_file || is_dir || is_link, "only files, folders and links unpack");
  FUZZ_CHECK(inside(staging, staging / path), "an entry stays inside the folder it unpacks into");
  if (is_link) FUZZ_CHECK(inside(staging, staging / fs::path(path).parent_path() / target), "a link points inside");
}

}  // namespace
}  // namespace nv::fuzz

// The first byte picks what is read: 'k' the key, 's' a signature, 'v' versions (cut at NUL), and
// anything else an archive entry (its path and link target cut at NUL; the byte gives its type).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nv::fuzz;
  if (size == 0) return 0;
  std::string_view text = text_of(data + 1, size - 1);
  switch (data[0]) {
    case 'k': configured_key(text); break;
    case 's': signature(text); break;
    case 'v': versions(text); break;
    default: archive_entry(data[0], text); break;
  }
  return 0;
}
