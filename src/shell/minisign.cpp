/*
 * Checks a file against a minisign signature and returns the signed comment that came with it.
 * read_minisign_pubkey unpacks the configured key into an id and an Ed25519 key, which
 * verify_minisign then uses for two checks: one over the file or its hash, one over the signature
 * joined with the comment. The comment is handed out only when both pass. Base64 and line
 * splitting are shared by both entry points.
 */
#include "shell/minisign.hpp"

#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace nv::shell {

namespace {

Result<std::vector<uint8_t>> base64_decode(std::string_view text) {
  // Empty text decodes to nothing; libsodium must not see the null buffer of an empty vector.
  if (text.empty()) return std::vector<uint8_t>{};
  // Decoded data is never longer than its base64 text, so the text's size is enough; len then
  // trims the buffer.
  std::vector<uint8_t> out(text.size());
  size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n\t", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return Err("not valid base64");
  out.resize(len);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final newline adds no empty line, but blank lines in between are kept, so fixed line
  // positions still hold: "a\r\nb\n" gives "a" and "b". The views point into text, which must
  // outlive them.
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<std::vector<uint8_t>> blake2b_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Err("cannot read " + file.string());
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read usually comes up short and fails the stream, yet its bytes still count, so
    // gcount is tested and not the stream. Afterwards bad() tells a read error from the plain end
    // of the file.
    if (in.gcount() > 0)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                                static_cast<unsigned long long>(in.gcount()));
  }
  if (in.bad()) return Err("cannot read " + file.string());
  std::vector<uint8_t> hash(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

Result<std::vector<uint8_t>> whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Err("cannot read " + file.string());
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return Err("cannot read " + file.string());
  return data;
}

}  // namespace

std::string key_id_text(const std::array<uint8_t, 8>& id) {
  std::string out;
  char hex[3];
  // Bytes are printed last to first, as the id is a little-endian number: 01 02 up to 08 reads
  // "0807060504030201".
  for (size_t i = id.size(); i-- > 0;) {
    std::snprintf(hex, sizeof hex, "%02X", id[i]);
    out += hex;
  }
  return out;
}

Result<MinisignKey> read_minisign_pubkey(std::string_view configured) {
  // A positive result means the library was already initialized, so only a negative one is a
  // failure.
  if (sodium_init() < 0) return Err("the signature library cannot start");
  // Two layers of base64: the configured text wraps a whole key file, whose second line is base64
  // again.
  auto file = base64_decode(configured);
  if (!file) return Err("the update key is not valid base64");
  std::string text(file->begin(), file->end());
  auto lines = lines_of(text);
  if (lines.size() < 2 || lines[0].rfind("untrusted comment:", 0) != 0)
    return Err("the update key is not a minisign public key");
  auto raw = base64_decode(lines[1]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return Err("the update key is not a minisign Ed25519 public key");
  MinisignKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Result<std::string> verify_minisign(const MinisignKey& key, const std::filesystem::path& file,
                                    std::string_view signature_text) {
  if (sodium_init() < 0) return Err("the signature library cannot start");
  auto lines = lines_of(signature_text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 || lines[2].rfind(kTrusted, 0) != 0)
    return Err("the signature is not in minisign's format");
  auto sig = base64_decode(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig || sig->size() != 74) return Err("the signature is not in minisign's format");
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return Err("the signature uses an unknown algorithm");
  // Comparing ids first gives a clearer error for a wrong key; a matching id proves nothing until
  // the signature is verified.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    std::array<uint8_t, 8> id{};
    std::copy(sig->begin() + 2, sig->begin() + 10, id.begin());
    return Err("the archive was signed with key " + key_id_text(id) + ", not with the update key " +
               key_id_text(key.key_id));
  }
  const uint8_t* signature = sig->data() + 10;

  // "ED" signs the 64-byte BLAKE2b hash, computed in chunks, while "Ed" signs the file itself,
  // which is then held in memory whole.
  auto message = TRY(prehashed ? blake2b_of(file) : whole_file(file));
  if (crypto_sign_verify_detached(signature, message.data(), message.size(), key.key.data()) != 0)
    return Err("the archive does not match its signature");

  // The global signature binds the trusted comment to this signature.
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return Err("the signature's trusted comment is not signed");
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The signed bytes are the 64 of the signature followed by the comment without its prefix, so a
  // 20-byte comment makes 84.
  std::vector<uint8_t> signed_part(signature, signature + crypto_sign_BYTES);
  signed_part.insert(signed_part.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(), key.key.data()) != 0)
    return Err("the signature's trusted comment has been altered");
  return std::string(comment);
}

}  // namespace nv::shell
