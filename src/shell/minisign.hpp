#pragma once
// minisign signatures of update archives, checked with libsodium: the legacy "Ed" form over
// the file itself and the prehashed "ED" form over its BLAKE2b-512, the key id, and the
// global signature over the trusted comment.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace nv::shell {

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// The configured form: the base64 of a whole minisign public-key file.
Result<MinisignKey> read_minisign_pubkey(std::string_view configured);

// Checks `file` against the text of its .minisig file; answers the trusted comment.
Result<std::string> verify_minisign(const MinisignKey& key, const std::filesystem::path& file,
                                    std::string_view signature_text);

// The key id as minisign prints it (upper-case hex, most significant byte first).
std::string key_id_text(const std::array<uint8_t, 8>& id);

}  // namespace nv::shell
