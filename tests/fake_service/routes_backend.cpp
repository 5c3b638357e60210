// The service's sign-in (password and browser PKCE) and analytics.
#include <sodium.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>

#include "fake_service.hpp"
#include "store.hpp"

namespace nv::test {
namespace {

using json = nlohmann::json;

// The password login lets any e-mail and password in, but for this one, which it refuses.
constexpr const char* kRefusedPassword = "wrong-password";

// Keeps browser sign-ins and their tokens in memory. The start route stores a Challenge under a
// new id, connect reads it to send the browser back with the code and state, and exchange checks
// the code and verifier against it before trading it for an access and refresh token. Refresh and
// logout then work from the refresh token alone. The handlers that touch this state share one
// BackendData and hold its mutex while they do, and a save and restore pair registered with the
// store covers the same data.
struct Challenge {
  std::string code_challenge, state, redirect_uri, code;
};

struct BackendData {
  std::mutex mutex;
  int next = 1;
  std::map<std::string, Challenge> challenges;        // by challenge id
  std::map<std::string, std::string> refresh_tokens;  // refresh token -> its access token

  // The caller must hold the mutex. One counter serves all prefixes, so a first sign-in gets
  // challenge-1 and code-2, and its exchange then gives access-3 and refresh-4.
  std::string fresh(const std::string& prefix) { return prefix + "-" + std::to_string(next++); }
};

Reply reply(int status, const json& body) { return Reply::json(status, body.dump()); }
Reply error(int status, const std::string& text) { return reply(status, json{{"error", text}}); }

// Parsing without exceptions turns malformed input into a discarded value, which is not an object,
// so text_field and the start route's checks treat it like a missing field.
json body_of(const RecordedRequest& req) { return json::parse(req.body, nullptr, false); }

// Gives an empty string when the field is missing or not a string, so callers handle absent and
// empty input alike.
std::string text_field(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return {};
  return j[key].get<std::string>();
}

// The S256 code challenge of a verifier: base64url(SHA-256(verifier)), no padding.
std::string s256(const std::string& verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  // The length macro counts the closing zero byte: 32 digest bytes become 43 characters plus that
  // byte, and the return builds the string up to it.
  char out[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, digest, sizeof digest, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

// Percent-encodes bytes outside the unreserved set, so a state holding & or = cannot split the
// redirect's query. A space becomes %20.
std::string query_encode(const std::string& v) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned because isalnum is undefined for negative values, and because
  // the shift by 4 must give a hex index from 0 to 15.
  for (unsigned char c : v) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else out += {'%', hex[c >> 4], hex[c & 15]};
  }
  return out;
}

// The caller must hold the BackendData mutex, since fresh and refresh_tokens rely on it. The
// store's mutex is taken inside it; logout nests the two in the same order, and reversing it in
// one place could deadlock.
json token_pair(BackendData& d, FakeService& svc) {
  auto access = d.fresh("access");
  auto refresh = d.fresh("refresh");
  // Remembering the access token under its refresh token is what lets logout find the one to
  // revoke.
  d.refresh_tokens[refresh] = access;
  {
    std::lock_guard lock(svc.store().mutex);
    svc.store().valid_tokens.insert(access);
  }
  return json{{"ok", true},
              {"access_token", access},
              {"refresh_token", refresh},
              {"token_type", "Bearer"},
              {"expires_at", "2099-01-01T00:00:00Z"},
              {"refresh_expires_at", "2099-02-01T00:00:00Z"}};
}

void sign_in_routes(FakeService& svc, const std::shared_ptr<BackendData>& data) {
  svc.route("POST", "/app/login", [](const RecordedRequest& req) {
    auto b = body_of(req);
    auto password = text_field(b, "password");
    // Missing, empty and refused credentials get the same 401 answer.
    if (text_field(b, "email").empty() || password.empty() || password == kRefusedPassword)
      return error(401, "invalid credentials");
    return reply(200, json{{"token", "test-token"}});
  });

  svc.route("POST", "/app/auth/desktop/start", [&svc, data](const RecordedRequest& req) {
    auto b = body_of(req);
    // The first absent or non-string key in this order is the one named in the 400 answer. The
    // check also guarantees that the string conversions below cannot throw. Three of the six
    // values are stored; the others just have to be present.
    for (const char* key : {"app_base_url", "code_challenge", "device_name", "platform", "redirect_uri", "state"})
      if (!b.is_object() || !b.contains(key) || !b[key].is_string()) return error(400, std::string("missing ") + key);
    std::lock_guard lock(data->mutex);
    auto id = data->fresh("challenge");
    // The braces evaluate from left to right and the id is drawn first, so the code's number
    // directly follows the challenge's.
    data->challenges[id] = Challenge{b["code_challenge"], b["state"], b["redirect_uri"], data->fresh("code")};
    return reply(200, json{{"ok", true},
                           {"challenge_id", id},
                           {"state", b["state"]},
                           {"connect_url", svc.base_url() + "/app/auth/desktop/connect?challenge_id=" + id},
                           {"expires_at", "2099-01-01T00:10:00Z"}});
  });

  // The browser's sign-in page approves at once and sends the browser to the app's link.
  svc.route("GET", "/app/auth/desktop/connect", [data](const RecordedRequest& req) {
    auto q = req.query.find("challenge_id");
    std::lock_guard lock(data->mutex);
    // A missing challenge_id and an unknown one both end at the same 404.
    auto it = q == req.query.end() ? data->challenges.end() : data->challenges.find(q->second);
    if (it == data->challenges.end()) return Reply::text(404, "unknown sign-in attempt");
    Reply r = Reply::text(302, "");
    // The stored redirect_uri is used as it came, with the query appended after a question mark.
    // The sign-in is not removed here, so loading the page again gives the same code.
    r.headers.emplace_back("Location", it->second.redirect_uri + "?code=" + query_encode(it->second.code) + "&state=" +
                                           query_encode(it->second.state) + "&challenge_id=" + query_encode(it->first));
    return r;
  });

  svc.route("POST", "/app/auth/desktop/exchange", [&svc, data](const RecordedRequest& req) {
    auto b = body_of(req);
    std::lock_guard lock(data->mutex);
    auto it = data->challenges.find(text_field(b, "challenge_id"));
    if (it == data->challenges.end()) return error(400, "unknown challenge");
    // A wrong code or verifier returns before the erase, so the sign-in stays open for another
    // try.
    if (it->second.code != text_field(b, "code")) return error(400, "invalid code");
    if (s256(text_field(b, "code_verifier")) != it->second.code_challenge) return error(400, "invalid code verifier");
    // Erased before the tokens are made, so a challenge pays out once and a repeated exchange gets
    // "unknown challenge".
    data->challenges.erase(it);
    json pair = token_pair(*data, svc);
    pair["user"] = json{{"email", "user@example.com"}, {"user_id", "user-1"}};
    return reply(200, pair);
  });

  svc.route("POST", "/app/auth/desktop/refresh", [&svc, data](const RecordedRequest& req) {
    std::lock_guard lock(data->mutex);
    auto it = data->refresh_tokens.find(text_field(body_of(req), "refresh_token"));
    if (it == data->refresh_tokens.end()) return error(401, "invalid refresh token");
    // A refresh token works once: it is dropped here, and the new pair brings its successor.
    data->refresh_tokens.erase(it);
    return reply(200, token_pair(*data, svc));
  });

  svc.route("POST", "/app/auth/desktop/logout", [&svc, data](const RecordedRequest& req) {
    std::lock_guard lock(data->mutex);
    auto it = data->refresh_tokens.find(text_field(body_of(req), "refresh_token"));
    // An unknown token is no error for logout. The answer is still 200, with revoked set to false.
    bool revoked = it != data->refresh_tokens.end();
    if (revoked) {
      std::lock_guard store_lock(svc.store().mutex);
      // The access token is read through the iterator, so this has to come before the entry itself
      // is erased.
      svc.store().valid_tokens.erase(it->second);
      data->refresh_tokens.erase(it);
    }
    return reply(200, json{{"ok", true}, {"revoked", revoked}});
  });

  svc.route("POST", "/app/analytics/track", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return error(401, "unauthorized");
    return reply(200, json{{"ok", true}});
  });
}

void backend_routes(FakeService& svc, bool) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result
  // counts as failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  // The handlers capture this pointer by value, which keeps the state alive after this function
  // returns.
  auto data = std::make_shared<BackendData>();
  sign_in_routes(svc, data);
  // Sessions outlive a restart: the refresh tokens given out, and sign-ins still under way.
  svc.store().keep(
      "sign_in",
      [data] {
        std::lock_guard lock(data->mutex);
        // Starting from an object makes an empty set of sign-ins save as {} and not as null.
        json challenges = json::object();
        for (const auto& [id, c] : data->challenges)
          challenges[id] = {{"code_challenge", c.code_challenge},
                            {"state", c.state},
                            {"redirect_uri", c.redirect_uri},
                            {"code", c.code}};
        return json{{"next", data->next}, {"challenges", challenges}, {"refresh_tokens", data->refresh_tokens}};
      },
      [data](const json& in) {
        std::lock_guard lock(data->mutex);
        // The counter comes back along with the ids it produced; restarting it at 1 would hand out
        // ids already in use. at() throws on a missing key, so the names here must match those
        // saved above.
        data->next = in.at("next");
        data->challenges.clear();
        for (const auto& [id, c] : in.at("challenges").items())
          data->challenges[id] = Challenge{c.at("code_challenge"), c.at("state"), c.at("redirect_uri"), c.at("code")};
        data->refresh_tokens = in.at("refresh_tokens").get<std::map<std::string, std::string>>();
      });
}

}  // namespace

FAKE_SERVICE_ROUTES(backend, backend_routes);

}  // namespace nv::test
