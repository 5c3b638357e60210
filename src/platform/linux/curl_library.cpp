// libcurl, opened at the first request: with it the program would load a dozen more libraries
// (TLS, LDAP, SSH, ...) and bind their symbols before the window could open. These are the
// functions the program calls; one that is missing here is a link error, not a run-time one.
#define CURL_DISABLE_TYPECHECK  // the type-checking macros would stand in for the stubs' names
#include <curl/curl.h>

#include <dlfcn.h>
#include <cstdarg>

#include "platform/linux/lazy_library.hpp"

namespace {
// The GnuTLS build: the web view and the other libraries already use GnuTLS, so the TLS code is
// shared with them; the OpenSSL build would bring its own 3-4 MiB of TLS and crypto code and
// its start-up work on top. Same functions, same headers.
constinit nv::platform::linux_impl::LazyLibrary curl_library("libcurl-gnutls.so.4");
}  // namespace

#define REAL(name) NV_LAZY_REAL(curl_library, name)

extern "C" {

// libcurl starts libssh2, which starts OpenSSL's crypto (some 1.5 MiB of code run once, and its
// tables) for SCP and SFTP, which no request of ours allows (http and https only). libssh2 counts
// its starts: started first without crypto, libcurl's own start finds it started.
constexpr int kSsh2InitNoCrypto = 0x0001;

CURLcode curl_global_init(long flags) {
  const auto real = REAL(curl_global_init);  // opens libcurl, and libssh2 with it
  if (void* ssh2 = dlopen("libssh2.so.1", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD)) {
    if (auto init = reinterpret_cast<int (*)(int)>(dlsym(ssh2, "libssh2_init"))) init(kSsh2InitNoCrypto);
    dlclose(ssh2);
  }
  return real(flags);
}
const char* curl_easy_strerror(CURLcode code) { return REAL(curl_easy_strerror)(code); }

CURL* curl_easy_init(void) { return REAL(curl_easy_init)(); }
CURLcode curl_easy_perform(CURL* curl) { return REAL(curl_easy_perform)(curl); }
void curl_easy_cleanup(CURL* curl) { REAL(curl_easy_cleanup)(curl); }

// The option's number says the type of its one argument.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const auto real = REAL(curl_easy_setopt);
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) rc = real(curl, option, va_arg(args, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT) rc = real(curl, option, va_arg(args, void*));
  else if (option < CURLOPTTYPE_OFF_T) rc = real(curl, option, va_arg(args, void (*)(void)));
  else if (option < CURLOPTTYPE_BLOB) rc = real(curl, option, va_arg(args, curl_off_t));
  else rc = real(curl, option, va_arg(args, void*));
  va_end(args);
  return rc;
}

// Every kind of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  va_list args;
  va_start(args, info);
  CURLcode rc = REAL(curl_easy_getinfo)(curl, info, va_arg(args, void*));
  va_end(args);
  return rc;
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) { return REAL(curl_slist_append)(list, data); }
void curl_slist_free_all(curl_slist* list) { REAL(curl_slist_free_all)(list); }

CURLM* curl_multi_init(void) { return REAL(curl_multi_init)(); }
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) { return REAL(curl_multi_add_handle)(multi, curl); }
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) { return REAL(curl_multi_remove_handle)(multi, curl); }
CURLMcode curl_multi_perform(CURLM* multi, int* running) { return REAL(curl_multi_perform)(multi, running); }
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms, int* ret) {
  return REAL(curl_multi_poll)(multi, extra_fds, extra_nfds, timeout_ms, ret);
}
CURLMcode curl_multi_wakeup(CURLM* multi) { return REAL(curl_multi_wakeup)(multi); }
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) { return REAL(curl_multi_info_read)(multi, queued); }
CURLMcode curl_multi_cleanup(CURLM* multi) { return REAL(curl_multi_cleanup)(multi); }
const char* curl_multi_strerror(CURLMcode code) { return REAL(curl_multi_strerror)(code); }
CURLcode curl_easy_pause(CURL* curl, int bitmask) { return REAL(curl_easy_pause)(curl, bitmask); }

curl_mime* curl_mime_init(CURL* easy) { return REAL(curl_mime_init)(easy); }
void curl_mime_free(curl_mime* mime) { REAL(curl_mime_free)(mime); }
curl_mimepart* curl_mime_addpart(curl_mime* mime) { return REAL(curl_mime_addpart)(mime); }
CURLcode curl_mime_name(curl_mimepart* part, const char* name) { return REAL(curl_mime_name)(part, name); }
CURLcode curl_mime_filename(curl_mimepart* part, const char* name) { return REAL(curl_mime_filename)(part, name); }
CURLcode curl_mime_type(curl_mimepart* part, const char* type) { return REAL(curl_mime_type)(part, type); }
CURLcode curl_mime_data_cb(curl_mimepart* part, curl_off_t size, curl_read_callback read, curl_seek_callback seek,
                           curl_free_callback free, void* arg) {
  return REAL(curl_mime_data_cb)(part, size, read, seek, free, arg);
}

char* curl_easy_escape(CURL* curl, const char* text, int length) { return REAL(curl_easy_escape)(curl, text, length); }
void curl_free(void* p) { REAL(curl_free)(p); }

CURLU* curl_url(void) { return REAL(curl_url)(); }
void curl_url_cleanup(CURLU* url) { REAL(curl_url_cleanup)(url); }
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  return REAL(curl_url_set)(url, part, content, flags);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
  return REAL(curl_url_get)(url, part, content, flags);
}

}  // extern "C"
