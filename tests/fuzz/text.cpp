// The text decoders of bytes from the service and from local paths. Properties: every decoder
// answers well-formed UTF-8 and leaves well-formed input as it is; trimming and prefixes cut
// only between characters; a file name taken from a path is one usable name; a log text holds
// no line break.
#include <array>

#include "app/logging.hpp"
#include "base/utf8.hpp"
#include "files/kitebin_text.hpp"
#include "fuzz_support.hpp"
#include "inbox/text.hpp"

namespace nv::fuzz {
namespace {

size_t code_points(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool is_part_of(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

constexpr std::array<std::string_view, 8> kCharsets = {"utf-8",    "iso-8859-1", "windows-1252", "shift_jis",
                                                       "utf-16le", "euc-kr",     "gb18030",      "no-such-charset"};

}  // namespace
}  // namespace nv::fuzz

// The first byte gives the counts and the charset; the rest is the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nv;
  using namespace nv::fuzz;
  if (size == 0) return 0;
  const size_t count = data[0] % 32;
  std::string_view bytes = text_of(data + 1, size - 1);
  const bool valid = well_formed_utf8(bytes);

  const std::string lossy = to_valid_utf8(bytes);
  FUZZ_CHECK(well_formed_utf8(lossy), "lossy decoding answers UTF-8");
  if (valid) FUZZ_CHECK(lossy == bytes, "well-formed text stays as it is");
  FUZZ_CHECK(is_valid_utf8(bytes) == valid, "the UTF-8 check judges as Unicode does");

  const auto charset = kCharsets[data[0] % kCharsets.size()];
  FUZZ_CHECK(well_formed_utf8(inbox::decode_charset(bytes, charset)), "every charset decodes to UTF-8");
  const std::string named = inbox::charset_of(bytes);
  FUZZ_CHECK(named.find(';') == std::string::npos &&
                 std::none_of(named.begin(), named.end(), [](char c) { return c >= 'A' && c <= 'Z'; }),
             "a charset name is one lower-case parameter value");

  const std::string_view text = lossy;
  auto trimmed = inbox::trim_unicode(text);
  FUZZ_CHECK(is_part_of(trimmed, text) && well_formed_utf8(trimmed), "trimming cuts between characters");
  FUZZ_CHECK(inbox::trim_unicode(trimmed) == trimmed, "trimming twice changes nothing more");
  auto prefix = utf8_prefix(text, count);
  FUZZ_CHECK(text.substr(0, prefix.text.size()) == prefix.text && well_formed_utf8(prefix.text) &&
                 code_points(prefix.text) <= count && prefix.truncated == (prefix.text.size() < text.size()),
             "a prefix is the first characters, whole");

  const std::string name = files::local_file_name(bytes);
  FUZZ_CHECK(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
                 well_formed_utf8(name),
             "a file name from a path is one usable name");
  const std::string logged = escape_log_text(bytes);
  FUZZ_CHECK(logged.find_first_of("\r\n") == std::string::npos, "a log text stays on its line");
  return 0;
}
