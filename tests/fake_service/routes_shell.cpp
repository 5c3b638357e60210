// Pages the end-to-end tests load into frames of the app's page: another origin that tries to
// reach the app's bridge and tells the page what happened.
#include "fake_service.hpp"

namespace nv::test {
namespace {

constexpr const char* kFramePage = R"HTML(<!doctype html>
<html><body><script>
const report = (r) => parent.postMessage(Object.assign({ from: 'frame' }, r), '*');
const bridge = typeof window.norvane;
const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.norvane;
if (!h) {
  report({ bridge, handler: false });
} else {
  h.postMessage(JSON.stringify({ s: 'guessed', c: 'get_app_info', a: {} })).then(
    (v) => report({ bridge, handler: true, answered: v === undefined ? 'undefined' : v }),
    (e) => report({ bridge, handler: true, refused: String(e && e.message) }));
}
</script></body></html>)HTML";

// A frame of another origin that, at a click anywhere in it, sends the window to the address in
// its fragment (a user's click lets a frame navigate the top document).
constexpr const char* kTopNavigationPage = R"HTML(<!doctype html>
<html><body style="margin:0"><button id="go" style="width:100vw;height:100vh">Go</button><script>
document.getElementById('go').addEventListener('click', () => {
  try { top.location = decodeURIComponent(location.hash.slice(1)); parent.postMessage({ from: 'frame', asked: true }, '*'); }
  catch (e) { parent.postMessage({ from: 'frame', refused: String(e && e.name) }, '*'); }
});
</script></body></html>)HTML";

void install(FakeService& svc, bool) {
  svc.route("GET", "/e2e/frame.html", [](const RecordedRequest&) { return Reply::text(200, kFramePage, "text/html"); });
  svc.route("GET", "/e2e/top-navigation.html",
            [](const RecordedRequest&) { return Reply::text(200, kTopNavigationPage, "text/html"); });
}

}  // namespace

FAKE_SERVICE_ROUTES(shell, install);

}  // namespace nv::test
