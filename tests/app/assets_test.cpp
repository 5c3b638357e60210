/*
 * Checks how Brotli-packed web assets are found, decoded and handed out. The first tests pack
 * short strings into a Fixture, build an AssetTable from it and compare serve, lookup,
 * AssetPrefetch and entry_references with known content. The EmbeddedAssets tests use the table
 * built into the program, so they check what the build produced: script hashes, references between
 * files, an inlined font and the memory left in use. Since lookup answers for the exact key or not
 * at all while serve may fall back to the entry document, a test that needs one particular file
 * uses lookup or compares the returned key.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <regex>

#include "app/asset_prefetch.hpp"
#include "app/asset_table.hpp"
#include "support/test_context.hpp"

namespace nv {
namespace {

std::string compress(const std::string& s) {
  // n goes in as the capacity of the output buffer and comes back as the number of bytes written,
  // which is why the string is cut to n afterwards.
  size_t n = BrotliEncoderMaxCompressedSize(s.size()) + 16;
  std::string out(n, '\0');
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

// A small table built at test time, with one entry whose stream is damaged.
struct Fixture {
  // A deque keeps its elements in place when it grows at the end. The entries hold raw pointers
  // into these strings, and a vector would move them, along with the bytes of short strings stored
  // inline.
  std::deque<std::string> blobs;
  std::vector<AssetEntry> entries;
  void add(std::string_view key, const std::string& content, bool corrupt = false) {
    std::string packed = compress(content);
    // Half of the stream followed by plain text: the entry stays in the table under its key, but
    // its bytes no longer decode.
    if (corrupt) packed = packed.substr(0, packed.size() / 2) + "garbage";
    blobs.push_back(packed);
    // The pointer is taken from the stored blob, not from the local packed, which is gone when add
    // returns.
    entries.push_back({key, reinterpret_cast<const unsigned char*>(blobs.back().data()), blobs.back().size()});
  }
  // The entries still point into blobs, so the fixture has to outlive the table's use.
  AssetTable table() { return AssetTable(entries, {}); }
};

struct ServeCase {
  const char* request;
  const char* served_key;
  const char* mime;
};

class AssetServing : public ::testing::TestWithParam<ServeCase> {};

// Each case asks the same table for one path. A request for /docs has no entry of that name and
// none at /docs.html, so it ends at /docs/index.html; /settings matches nothing and gets the entry
// document. Matching is case-sensitive, a trailing slash is dropped and %20 is decoded to a space
// before the key is compared.
TEST_P(AssetServing, FollowsTheLookupOrder) {
  Fixture f;
  f.add("/index.html", "<!doctype html>entry");
  f.add("/assets/index-AAAA1111.css", "body{}");
  f.add("/assets/index-BBBB2222.js", "console.log(1)");
  f.add("/about.html", "about");
  f.add("/docs/index.html", "docs");
  f.add("/a b.js", "spaced");
  // Present but damaged, so a request for it has to end at /index.html just as an unknown path
  // does.
  f.add("/assets/broken-CCCC3333.js", "x", true);
  auto table = f.table();
  auto& c = GetParam();
  auto served = table.serve(c.request);
  ASSERT_TRUE(served.has_value()) << c.request;
  EXPECT_EQ(served->key, c.served_key) << c.request;
  EXPECT_EQ(served->mime_type, c.mime) << c.request;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AssetServing,
    ::testing::Values(ServeCase{"/", "/index.html", "text/html"}, ServeCase{"", "/index.html", "text/html"},
                      ServeCase{"/index.html", "/index.html", "text/html"},
                      ServeCase{"/settings", "/index.html", "text/html"},
                      ServeCase{"/assets/index-AAAA1111.css", "/assets/index-AAAA1111.css", "text/css"},
                      ServeCase{"/assets/index-AAAA1111.css/", "/assets/index-AAAA1111.css", "text/css"},
                      ServeCase{"/Assets/index-AAAA1111.css", "/index.html", "text/html"},
                      ServeCase{"/assets/index-BBBB2222.js", "/assets/index-BBBB2222.js", "text/javascript"},
                      ServeCase{"/about", "/about.html", "text/html"},
                      ServeCase{"/docs", "/docs/index.html", "text/html"},
                      ServeCase{"/a%20b.js", "/a b.js", "text/javascript"},
                      ServeCase{"/assets/broken-CCCC3333.js", "/index.html", "text/html"}),
    NV_CASE_NAMES(request));

// For each path, take must give the same key, bytes and type as serve, and give them once. The
// missing gone-DDDD4444.js is covered too: serve answers it with the entry document, and so must
// the prefetch.
TEST(AssetPrefetch, HandsOverTheEntryAndWhatItNamesOnceEachAsServingWould) {
  Fixture f;
  f.add(
      "/index.html",
      R"(<link rel="stylesheet" href="/assets/index-AAAA1111.css"><script type="module" src="/assets/index-BBBB2222.js"></script>)"
      R"(<link rel="icon" href="/favicon.png"><script src="/assets/gone-DDDD4444.js"></script>)");
  f.add("/assets/index-AAAA1111.css", "body{}");
  f.add("/assets/index-BBBB2222.js", "console.log(1)");
  // Embedded but not mentioned in the page above, so the prefetch must not offer it.
  f.add("/assets/later-EEEE5555.js", "console.log(2)");
  auto table = f.table();
  AssetPrefetch prefetch(table, "/index.html");
  // Asked in the page's order, while the thread may still be at work.
  for (std::string path :
       {"/index.html", "/assets/index-AAAA1111.css", "/assets/index-BBBB2222.js", "/assets/gone-DDDD4444.js"}) {
    auto taken = prefetch.take(path);
    auto served = table.serve(path);
    ASSERT_TRUE(taken.has_value()) << path;
    EXPECT_EQ(taken->key, served->key) << path;
    EXPECT_EQ(taken->bytes, served->bytes) << path;
    EXPECT_EQ(taken->mime_type, served->mime_type) << path;
    EXPECT_FALSE(prefetch.take(path).has_value()) << path << ": a reload decodes it again";
  }
  EXPECT_FALSE(prefetch.take("/assets/later-EEEE5555.js").has_value()) << "not named by the entry document";
  // The page links this icon, but it lies outside /assets/ and is not prefetched.
  EXPECT_FALSE(prefetch.take("/favicon.png").has_value());
}

// With no /index.html in the table there is no page to read references from, so take stays empty
// and the caller has to go to serve.
TEST(AssetPrefetch, AnEntryThatIsNotEmbeddedLeavesEveryRequestToServing) {
  Fixture f;
  f.add("/other.html", "x");
  auto table = f.table();
  AssetPrefetch prefetch(table, "/index.html");
  EXPECT_FALSE(prefetch.take("/index.html").has_value());
  EXPECT_FALSE(prefetch.take("/assets/index-BBBB2222.js").has_value());
}

// Two references survive. The second a.js is a duplicate, c.png is neither script nor stylesheet,
// d.js is on another host, e.js lacks the leading slash, and f.js has no closing quote because the
// text ends there.
TEST(EntryReferences, ScriptsAndStylesheetsUnderAssetsOnceEachInOrder) {
  EXPECT_EQ(entry_references(
                R"(<script src="/assets/a.js"></script><link href="/assets/b.css">)"
                R"(<script src="/assets/a.js"></script><img src="/assets/c.png"><a href="https://x/assets/d.js">)"
                R"(<script src="assets/e.js"></script><script src="/assets/f.js)"),
            (std::vector<std::string>{"/assets/a.js", "/assets/b.css"}));
  EXPECT_TRUE(entry_references("").empty());
}

TEST(AssetTable, ACorruptStreamCountsAsMissing) {
  Fixture f;
  f.add("/x.js", "let x = 1;", true);
  EXPECT_FALSE(f.table().lookup("/x.js").has_value());
}

// The fallback needs /index.html in the table; without it an unknown path gets no answer, although
// another file is embedded.
TEST(AssetTable, NothingServedWithoutAnEntryDocument) {
  Fixture f;
  f.add("/x.js", "1");
  EXPECT_FALSE(f.table().serve("/missing").has_value());
}

TEST(EmbeddedAssets, EveryScriptHashMatchesItsDecodedScript) {
  // sodium_init returns 1 when the library is already initialised, so both 0 and 1 are accepted
  // and only a negative result fails.
  ASSERT_EQ(sodium_init() >= 0, true);
  auto table = AssetTable::embedded();
  std::vector<std::string> expected;
  for (const auto& e : table.entries()) {
    auto bytes = table.lookup(e.key);
    ASSERT_TRUE(bytes.has_value()) << e.key << " does not decode";
    // The skip comes after the lookup, so entries that are not scripts are still checked for
    // decoding.
    if (!e.key.ends_with(".js")) continue;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    // The macro's length includes the terminating zero: 32 digest bytes become 44 characters, so
    // the array holds 45.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    expected.push_back("'sha256-" + std::string(b64) + "'");
  }
  std::vector<std::string> actual(table.script_hashes().begin(), table.script_hashes().end());
  // Both lists are sorted because the order of the hashes does not matter. Duplicates are kept, so
  // the number of hashes must match the number of scripts as well.
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
  // 53 is 8 characters for the opening quote and sha256-, 44 for the Base64 digest and 1 for the
  // closing quote.
  for (const auto& h : actual) EXPECT_EQ(h.size(), 53u) << h;
}

TEST(EmbeddedAssets, TheEntryDocumentLoadsItsScriptAsAModule) {
  auto table = AssetTable::embedded();
  auto index = table.serve("/");
  ASSERT_TRUE(index.has_value());
  auto pos = index->bytes.find("type=\"module\"");
  ASSERT_NE(pos, std::string::npos);
  // The search starts at the type attribute, so src is expected after it in the page.
  auto src = index->bytes.find("src=\"/assets/", pos);
  ASSERT_NE(src, std::string::npos);
  auto end = index->bytes.find('"', src + 5);
  // Adding 5 steps over src=" and leaves the key starting at its slash; end is the closing quote.
  std::string key = index->bytes.substr(src + 5, end - src - 5);
  auto script = table.serve(key);
  ASSERT_TRUE(script.has_value()) << key;
  // Without this check a missing script would pass unnoticed, since serve would answer with the
  // entry document.
  EXPECT_EQ(script->key, key);
  EXPECT_EQ(script->mime_type, "text/javascript");
}

// The page loads parts of itself on demand (the page editor, each code block's language mode, the
// math fonts): every script and stylesheet that an asset names by a relative path must be embedded
// under exactly that key, or the request falls back to the entry document and the import fails.
TEST(EmbeddedAssets, EveryFileThatAnAssetNamesIsEmbedded) {
  auto table = AssetTable::embedded();
  // Matches from "./x.js" and import("./x.js"), and captures x.js without the leading dot and
  // slash.
  const std::regex script_ref(R"re((?:from|import\()\s*"\./([^"]+)")re");
  // The capture stops at a query or fragment: url(./f.woff2?v=1#a) yields f.woff2, the part that
  // belongs to the key.
  const std::regex style_ref(R"re(url\(\s*"?\./([^")?#]+)[^")]*"?\s*\))re");
  size_t named = 0;
  for (const auto& e : table.entries()) {
    const bool js = e.key.ends_with(".js"), css = e.key.ends_with(".css");
    if (!js && !css) continue;
    auto bytes = table.lookup(e.key);
    ASSERT_TRUE(bytes.has_value()) << e.key;
    // Relative names resolve against the naming file's own directory: /assets/index.css gives
    // /assets/, slash included.
    const std::string dir(e.key.substr(0, e.key.rfind('/') + 1));
    const std::regex& ref = js ? script_ref : style_ref;
    for (std::sregex_iterator it(bytes->begin(), bytes->end(), ref), end; it != end; ++it) {
      std::string key = dir + (*it)[1].str();
      EXPECT_TRUE(table.lookup(key).has_value()) << e.key << " names " << key << ", which is not embedded";
      ++named;
    }
  }
  // Keeps the test from passing with nothing checked, for instance when the patterns no longer
  // match what the build writes.
  EXPECT_GT(named, 0u) << "no asset names another: the page is not split";
}

// The sponsored card's frame has no way to the page's fonts: the build puts one into the script.
TEST(EmbeddedAssets, TheSponsoredCardsFontIsInTheScript) {
  auto table = AssetTable::embedded();
  bool found = false;
  for (const auto& e : table.entries()) {
    if (!e.key.ends_with(".js")) continue;
    auto bytes = table.lookup(e.key);
    ASSERT_TRUE(bytes.has_value()) << e.key;
    // The leading quote ties the match to the start of a double-quoted string. One script that has
    // it is enough.
    found = found || bytes->find("\"data:font/woff2;base64,") != std::string::npos;
  }
  EXPECT_TRUE(found) << "the font given to the build is not in any script";
}

// Pages of [data, data + size) that are mapped into this process now, from /proc/self/pagemap.
size_t mapped_pages(const unsigned char* data, size_t size) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounds the start up and the end down, leaving out edge pages that neighbouring data may share.
  // With 4096-byte pages, data at 4100 and size 12000, first is 2 and last is 3, so one whole page
  // is examined.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) / page,
                  last = (reinterpret_cast<uintptr_t>(data) + size) / page;
  int fd = open("/proc/self/pagemap", O_RDONLY);
  // A count that can never equal the expected 0, so a pagemap that cannot be opened fails the
  // test.
  if (fd < 0) return SIZE_MAX;
  size_t mapped = 0;
  for (uintptr_t p = first; p < last; ++p) {
    uint64_t entry = 0;
    // The pagemap holds one 64-bit entry per virtual page, indexed by page number; its top bit is
    // set while the page is present in memory.
    if (pread(fd, &entry, sizeof entry, static_cast<off_t>(p * sizeof entry)) == sizeof entry && (entry >> 63))
      ++mapped;
  }
  close(fd);
  return mapped;
}

// The compressed files are needed once, when the web view asks for them: decoding one leaves
// none of their pages in the program's memory, and a file read again decodes the same.
TEST(EmbeddedAssets, DecodingLeavesNoCompressedPagesMappedAndReadsAgainTheSame) {
  auto table = AssetTable::embedded();
  const AssetEntry* largest = &table.entries().front();
  for (const auto& e : table.entries())
    if (e.size > largest->size) largest = &e;
  // A small file might not contain a single whole page, and a count of 0 would then prove nothing.
  ASSERT_GT(largest->size, 64u * 1024) << "the fixture needs a file of several pages";

  auto first = table.lookup(largest->key);
  ASSERT_TRUE(first.has_value());
  // Has to be measured before the second lookup, which reads the compressed bytes again.
  EXPECT_EQ(mapped_pages(largest->data, largest->size), 0u) << largest->key;
  auto again = table.lookup(largest->key);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
}

}  // namespace
}  // namespace nv
