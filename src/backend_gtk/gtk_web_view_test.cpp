// End-to-end tests of the GTK web view: custom-scheme requests and answers, bodies WebKit
// cannot hand over, script messages and their frame URLs, and requests that must do nothing.

#include <dirent.h>

#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "backend_gtk/test_support.hpp"

namespace morvella::backend_gtk::testing {
namespace {

// Both helpers copy a begin/end range, so a NUL inside the data survives. A string literal passed
// to bytes() first becomes a std::string, though, and that conversion stops at the literal's first
// NUL.
std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<uint8_t>& data) { return {data.begin(), data.end()}; }

// Compares names without regard to case, since HTTP header names are case-insensitive. The first
// match wins, and a missing header gives the same "" as an empty one.
std::string header(const native::HeaderList& headers, const std::string& name) {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

native::SchemeResponse html(const std::string& body) {
  return {200, {{"Content-Type", "text/html"}}, bytes(body)};
}

// A window with a web view whose `app` scheme serves `pages` by URL; other requests go to
// `api`. Script messages go to `on_message`.
struct Harness {
  // Declared before `view`, so when the harness is destroyed the view goes first and its window
  // after it.
  std::unique_ptr<native::Window> window;
  std::unique_ptr<native::WebView> view;
  std::map<std::string, std::string> pages;
  std::function<void(native::SchemeRequest, native::SchemeResponder)> api;
  std::function<void(const native::ScriptMessage&)> on_message;
  std::vector<std::string> navigations;
  std::vector<std::string> finished_loads;

  // Call it from inside run_loop(), with `pages`, `api` and `on_message` already filled in. The
  // callbacks capture `this` and look the fields up at call time, so the harness must stay at one
  // address while the view lives.
  void open(const std::string& url) {
    native::WindowOptions window_options;
    window_options.title = "web view test";
    window_options.inner_size = {640, 480};
    window = std::move(*app().create_window(window_options));
    native::WebViewOptions options;
    options.url = url;
    options.scheme_handlers["app"] = [this](native::SchemeRequest request,
                                            native::SchemeResponder respond) {
      auto page = pages.find(request.url);
      if (page != pages.end()) {
        respond(html(page->second));
      } else if (api) {
        api(std::move(request), std::move(respond));
      } else {
        // With neither a page nor an `api` the request still gets an answer, so the page is not
        // left waiting.
        respond({404, {}, {}});
      }
    };
    auto created = app().create_web_view(*window, options);
    // A failed ASSERT returns from open() alone, not from the test that called it, and leaves
    // `view` null.
    ASSERT_TRUE(created) << created.error().message;
    view = std::move(*created);
    native::WebViewCallbacks callbacks;
    callbacks.script_message = [this](const native::ScriptMessage& m) {
      if (on_message) on_message(m);
    };
    // Answers true for each URL, so a test that expects a navigation to come to nothing cannot owe
    // that result to this hook.
    callbacks.navigation = [this](const std::string& url) {
      navigations.push_back(url);
      return true;
    };
    // Other phases are ignored, so the list grows by one entry per completed load.
    callbacks.page_load = [this](native::PageLoadPhase phase, const std::string& url) {
      if (phase == native::PageLoadPhase::Finished) finished_loads.push_back(url);
    };
    view->set_callbacks(std::move(callbacks));
  }
};

// The page's fetch reaches `api`, the worker thread answers it, and the page posts what it
// received as JSON. That message ends the loop, after which both sides of the exchange are
// compared.
TEST(GtkWebView, SchemeRequestRoundTripFromAnotherThread) {
  Harness h;
  h.pages["app://main/index.html"] = R"(<script>
    fetch('app://main/api/echo?x=1', {method: 'POST', headers: {'X-Custom': 'yes'},
                                       body: 'hello body'})
      .then(async r => window.ipc.postMessage(JSON.stringify({
        status: r.status, type: r.headers.get('Content-Type'),
        answer: r.headers.get('X-Answer'), body: await r.text()})))
      .catch(e => window.ipc.postMessage('error ' + e));
  </script>)";
  native::SchemeRequest seen;
  // Lives outside the handler so that it can be joined after the loop. The handler may run just
  // once: assigning to a std::thread that is still joinable terminates the program.
  std::thread answerer;
  h.api = [&](native::SchemeRequest request, native::SchemeResponder respond) {
    seen = request;
    // Answered from a worker thread; a second answer is ignored.
    answerer = std::thread([respond] {
      // For a request treated as cross-origin, script can read a custom response header only if it
      // is exposed. Without the last header, `r.headers.get('X-Answer')` would give null.
      respond({201,
               {{"Content-Type", "application/json"},
                {"X-Answer", "42"},
                {"Access-Control-Allow-Origin", "*"},
                {"Access-Control-Expose-Headers", "X-Answer"}},
               bytes("{\"ok\":true}")});
      // Had this answer won, the posted JSON would show status 500 and the body "second", and the
      // comparison of message.body would fail.
      respond({500, {}, bytes("second")});
    });
  };
  native::ScriptMessage message;
  h.on_message = [&](const native::ScriptMessage& m) {
    message = m;
    app().exit(0);
  };
  run_loop([&] { h.open("app://main/index.html"); });
  // The page's message can end the loop while the worker is still in its second respond() call.
  // Joining here lets it finish before the harness goes.
  answerer.join();

  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.url, "app://main/api/echo?x=1");
  EXPECT_EQ(header(seen.headers, "X-Custom"), "yes");
  EXPECT_EQ(text(seen.body), "hello body");
  EXPECT_FALSE(seen.body_unreadable);
  EXPECT_EQ(message.body,
            R"({"status":201,"type":"application/json","answer":"42","body":"{\"ok\":true}"})");
  EXPECT_EQ(message.frame_url, "app://main/index.html");
}

// The page awaits each fetch before starting the next, so the results come in the order of
// `kinds`. The XMLHttpRequest goes last, and its end posts the joined list.
TEST(GtkWebView, BlobAndStreamBodiesNeverCrashTheHost) {
  Harness h;
  // Each body kind is posted in turn; the host answers whether it could read the body. The
  // last plain request proves the host still answers after the unreadable ones.
  h.pages["app://main/index.html"] = R"(<script>
    const file = new File(['file text'], 'a.txt', {type: 'text/plain'});
    const withBlob = new FormData(); withBlob.append('part', new Blob(['x']));
    const withFile = new FormData(); withFile.append('upload', file); withFile.append('k', 'v');
    const plainForm = new FormData(); plainForm.append('k', 'v');
    const kinds = [
      ['blob', () => new Blob(['abc'])],
      ['typed-blob', () => new Blob(['abc'], {type: 'application/json'})],
      ['file', () => file],
      ['form-blob', () => withBlob],
      ['form-file', () => withFile],
      ['form-plain', () => plainForm],
      ['bytes', () => new Uint8Array([0, 1, 2, 255]).buffer],
      ['stream', () => new ReadableStream({start(c) { c.enqueue(new Uint8Array([1])); c.close(); }})],
      ['text', () => 'after all that'],
    ];
    (async () => {
      const results = [];
      for (const [name, body] of kinds) {
        try {
          const r = await fetch('app://main/api/' + name, {method: 'POST', body: body(), duplex: 'half'});
          results.push(name + '=' + r.status + ':' + await r.text());
        } catch (e) { results.push(name + '=refused'); }
      }
      const x = new XMLHttpRequest();
      x.open('POST', 'app://main/api/xhr-blob');
      x.onloadend = () => { results.push('xhr-blob=' + x.status + ':' + x.responseText);
                            window.ipc.postMessage(results.join(' ')); };
      x.send(new Blob(['xhr']));
    })();
  </script>)";
  std::map<std::string, native::SchemeRequest> seen;
  h.api = [&](native::SchemeRequest request, native::SchemeResponder respond) {
    std::string name = request.url.substr(std::string("app://main/api/").size());
    // The flag and the size are read before the request is moved into `seen`; afterwards its body
    // may be empty.
    bool unreadable = request.body_unreadable;
    size_t size = request.body.size();
    seen[name] = std::move(request);
    // The answer tells the page what the host saw: the 14 characters of "after all that" come back
    // as status 200 and "14", an unreadable body as 400. Both arms are uint16_t because a plain
    // int chosen at run time would be a narrowing conversion inside braces.
    respond({unreadable ? uint16_t{400} : uint16_t{200},
             {{"Content-Type", "text/plain"}},
             bytes(unreadable ? "unreadable" : std::to_string(size))});
  };
  std::string results;
  h.on_message = [&](const native::ScriptMessage& m) {
    results = m.body;
    app().exit(0);
  };
  run_loop([&] { h.open("app://main/index.html"); });

  // Blob-backed bodies are refused, plain ones read. The engine itself refuses ReadableStream
  // uploads, and sends an XMLHttpRequest's Blob body as no body at all.
  EXPECT_EQ(results,
            "blob=400:unreadable typed-blob=400:unreadable file=400:unreadable "
            "form-blob=400:unreadable form-file=400:unreadable form-plain=200:" +
                std::to_string(seen["form-plain"].body.size()) +
                " bytes=200:4 stream=refused text=200:14 xhr-blob=200:0");
  // The bytes 0 and 255 show that the body travels as raw data, neither cut at a NUL nor converted
  // as text.
  EXPECT_EQ(seen["bytes"].body, (std::vector<uint8_t>{0, 1, 2, 255}));
  // The engine picks the multipart boundary, so the exact body is not predictable. The test
  // therefore looks for the field name and takes the expected length from the recorded request.
  EXPECT_NE(text(seen["form-plain"].body).find("name=\"k\""), std::string::npos);
  // An unreadable body arrives empty as well as flagged. The results string has already shown that
  // this request reached the handler, so the entry is not one just created by operator[].
  EXPECT_TRUE(seen["blob"].body.empty());
}

// Two frames with different hosts each post one message, and the main page tampers with its own
// location and `ipc` objects before posting.
TEST(GtkWebView, ScriptMessagesCarryTheSendingFramesRealUrl) {
  Harness h;
  h.pages["app://main/index.html"] = R"(<iframe src="app://other/frame.html"></iframe><script>
    // Attempts to forge the sender: none of them may change the recorded frame URL.
    const probes = [typeof window.webkit === 'undefined' ? 'no-webkit'
                    : (window.webkit.messageHandlers && window.webkit.messageHandlers.ipc
                       ? 'handler-visible' : 'no-handler')];
    try { Object.defineProperty(window, 'ipc', {value: {postMessage() {}}}); probes.push('redefined'); }
    catch (e) { probes.push('ipc-locked'); }
    try { Object.defineProperty(Location.prototype, 'href', {get: () => 'https://evil.example/'}); } catch (e) {}
    try { Object.defineProperty(location, 'href', {get: () => 'https://evil.example/'}); } catch (e) {}
    window.dispatchEvent(new CustomEvent('__morvella_ipc__', {detail: {not: 'a string'}}));
    window.ipc.postMessage('main:' + probes.join(','));
  </script>)";
  h.pages["app://other/frame.html"] = R"(<script>
    window.ipc.postMessage('frame');
  </script>)";
  std::vector<native::ScriptMessage> messages;
  h.on_message = [&](const native::ScriptMessage& m) {
    messages.push_back(m);
    // Either frame may post first, so the test waits for two messages and later looks them up by
    // body instead of by position.
    if (messages.size() == 2) app().exit(0);
  };
  run_loop([&] { h.open("app://main/index.html"); });

  // Must be an ASSERT: the failure text further down indexes messages[0] and messages[1].
  ASSERT_EQ(messages.size(), 2u);
  std::map<std::string, std::string> by_body;
  for (const auto& m : messages) by_body[m.body] = m.frame_url;
  EXPECT_EQ(by_body["frame"], "app://other/frame.html");
  // Two outcomes are accepted, because `window.webkit` may or may not exist in the page. In both,
  // the handler is out of reach and `ipc` cannot be redefined; "handler-visible" or "redefined"
  // would make the sum 0.
  ASSERT_EQ(
      by_body.count("main:no-handler,ipc-locked") + by_body.count("main:no-webkit,ipc-locked"), 1u)
      << messages[0].body << " / " << messages[1].body;
  // The remaining entry is the main page's message. It must carry the page's real URL although the
  // page tried to replace the `href` getter before posting.
  for (const auto& [body, url] : by_body) {
    if (body != "frame") {
      EXPECT_EQ(url, "app://main/index.html");
    }
  }
}

// Collects the bodies in order of arrival, so a value wrongly passed on, a lost string and a
// changed order all show up in one comparison.
TEST(GtkWebView, PostMessagePassesOnStringBodiesOnly) {
  Harness h;
  // Each body is posted in turn: strings reach the host in order; any other body is dropped
  // without a trace (no exception, no console error). The last message reports what the page saw.
  h.pages["app://main/index.html"] = R"(<script>
    const consoleErrors = [];
    console.error = (...args) => consoleErrors.push(args.join(' '));
    const bodies = [
      ['string', 'text'], ['empty', ''], ['lines', 'a\nb\r\n'], ['nul', 'a\0b'], ['number', 42], ['object', {cmd: 'x'}], ['array', ['a']],
      ['undefined', undefined], ['null', null], ['boolean', true], ['boxed', new String('boxed')],
      ['symbol', Symbol('s')], ['unicode', 'caf\u00e9 \u{1F600}'],
    ];
    const outcomes = [];
    for (const [name, body] of bodies) {
      try { window.ipc.postMessage(body); outcomes.push(name); } catch (e) { outcomes.push(name + ':threw'); }
    }
    try { window.ipc.postMessage(); outcomes.push('none'); } catch (e) { outcomes.push('none:threw'); }
    setTimeout(() => window.ipc.postMessage(
        'done ' + outcomes.join(',') + ' errors=' + consoleErrors.length), 100);
  </script>)";
  std::vector<std::string> bodies;
  h.on_message = [&](const native::ScriptMessage& m) {
    bodies.push_back(m.body);
    // rfind() with position 0 is a prefix test. The page sends its "done" message from a timer 100
    // ms after the other posts, so a body that slipped through would already be in the list.
    if (m.body.rfind("done ", 0) == 0) app().exit(0);
  };
  run_loop([&] { h.open("app://main/index.html"); });

  // Of the 13 listed values five are primitive strings and arrive; `new String('boxed')` is an
  // object and is dropped. The explicit length 3 keeps "a\0b" from ending at its NUL, and the last
  // string body is compared as UTF-8. No name carries ":threw", so dropping raised no exception.
  EXPECT_EQ(
      bodies,
      (std::vector<std::string>{
          "text", "", "a\nb\r\n", std::string("a\0b", 3), "caf\xC3\xA9 \xF0\x9F\x98\x80",
          std::string("done string,empty,lines,nul,number,object,array,undefined,null,boolean,") +
              "boxed,symbol,unicode,none errors=0"}));
}

// The page tries a script-opened window, a `_blank` link, a download link and two navigations to
// content that is not a page. It then reports after 1.5 seconds, leaving time for side effects to
// appear.
TEST(GtkWebView, NewWindowsAndDownloadsDoNothing) {
  Harness h;
  h.pages["app://main/index.html"] = R"(
    <a id="blank" href="app://main/other.html" target="_blank">new window</a>
    <a id="download" href="app://main/api/file.bin" download="file.bin">download</a>
    <script>
    window.addEventListener('load', () => {
      const opened = window.open('app://main/other.html');
      document.getElementById('blank').click();
      document.getElementById('download').click();
      setTimeout(() => { location.href = 'app://main/api/attachment'; }, 200);
      setTimeout(() => { location.href = 'app://main/api/binary'; }, 400);
      setTimeout(() => window.ipc.postMessage('still here, open=' + opened), 1500);
    });
  </script>)";
  // Acts as a tripwire: if this page ever ran, its message would appear beside the expected one.
  h.pages["app://main/other.html"] = "<script>window.ipc.postMessage('other page')</script>";
  h.api = [&](native::SchemeRequest request, native::SchemeResponder respond) {
    if (request.url.ends_with("attachment")) {
      // text/plain could be displayed, so it is the Content-Disposition header that makes this
      // answer a download.
      respond(
          {200,
           {{"Content-Type", "text/plain"}, {"Content-Disposition", "attachment; filename=a.txt"}},
           bytes("attached")});
    } else {
      // Covers the remaining URLs, "binary" and "file.bin". Here the content type, not a header
      // asking for a download, is what keeps the answer from being shown.
      respond({200, {{"Content-Type", "application/octet-stream"}}, bytes("\x01\x02")});
    }
  };
  std::vector<std::string> messages;
  h.on_message = [&](const native::ScriptMessage& m) {
    messages.push_back(m.body);
    if (m.body.starts_with("still here")) app().exit(0);
  };
  run_loop([&] { h.open("app://main/index.html"); });

  // `window.open` returned null, hence "open=null". The single entry also shows that the other
  // page did not run.
  EXPECT_EQ(messages, std::vector<std::string>{"still here, open=null"});
  // Neither of the two `location.href` assignments may replace the current page or count as a
  // finished load.
  EXPECT_EQ(h.view->url(), "app://main/index.html");
  EXPECT_EQ(h.finished_loads, std::vector<std::string>{"app://main/index.html"});
}

// The dropped request must fail in the page. That failure triggers closing the window, whose
// destroyed callback removes the view, and only then is the second request answered.
TEST(GtkWebView, UnansweredAndLateAnswersAreSafe) {
  Harness h;
  h.pages["app://main/index.html"] = R"(<script>
    fetch('app://main/api/dropped').then(r => 'answered ' + r.status, e => 'failed')
      .then(t => window.ipc.postMessage(t));
    fetch('app://main/api/late');
  </script>)";
  native::SchemeResponder late;
  h.api = [&](native::SchemeRequest request, native::SchemeResponder respond) {
    // Moving the responder out keeps this request open after the handler returns.
    if (request.url.ends_with("late")) late = std::move(respond);
    // "dropped": the responder goes away unanswered.
  };
  std::string outcome;
  bool destroyed = false;
  h.on_message = [&](const native::ScriptMessage& m) {
    outcome = m.body;
    native::WindowCallbacks callbacks;
    callbacks.destroyed = [&] {
      destroyed = true;
      // Must come before the answer is sent, since the test is about a responder that outlives its
      // view.
      h.view.reset();
      // The web view is gone: the late answer, from another thread, is dropped safely.
      in_background("true", [&](auto) {
        // The answer is given off the loop's thread, and the immediate join makes sure the call
        // has returned before the wait below begins.
        std::thread([respond = std::move(late)] {
          respond({200, {{"Content-Type", "text/plain"}}, bytes("too late")});
        }).join();
        // Keeps the loop running about 0.3 seconds longer, so that anything the late answer queued
        // there gets to run before the test ends.
        in_background("sleep 0.3", [](auto) { app().exit(0); });
      });
    };
    // Installed before close(), so that the destroyed callback is in place when the window goes.
    h.window->set_callbacks(callbacks);
    h.window->close();
  };
  run_loop([&] { h.open("app://main/index.html"); });
  EXPECT_EQ(outcome, "failed");
  EXPECT_TRUE(destroyed);
}

// The web content processes this test program started.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  // If /proc cannot be opened the loop body is skipped and the result is empty.
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    // atoi() gives 0 for names such as "self" or ".", which the next check skips.
    pid_t pid = atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    // A process can exit between the directory read and this one. The line then stays empty and is
    // skipped below, because no ')' is found.
    std::getline(stat, line);
    // pid (comm) state ppid ...
    auto close = line.rfind(')');
    // Linux keeps 15 characters of a process name, so "WebKitWebProcess" appears without its last
    // "s". The search for ')' runs from the end because the name itself may contain one.
    if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    // From the ')' it is four characters to the parent's pid: a space, the one-letter state and
    // another space come between. "812 (WebKitWebProces) S 640" gives 640.
    pid_t parent = atoi(line.c_str() + close + 4);
    // Keeping direct children alone spares the web processes of other programs, which matters
    // because the caller kills what is returned.
    if (parent == getpid()) pids.push_back(pid);
  }
  if (proc) closedir(proc);
  return pids;
}

// The page posts one message per load, so a second message can come only from the page having been
// loaded again.
TEST(GtkWebView, AKilledContentProcessReloadsThePage) {
  Harness h;
  h.pages["app://main/index.html"] = "<script>window.ipc.postMessage('loaded')</script>";
  int loads = 0;
  h.on_message = [&](const native::ScriptMessage&) {
    if (++loads == 1) {
      // SIGKILL cannot be caught, so the content process gets no chance to shut down in order.
      for (pid_t pid : web_processes()) kill(pid, SIGKILL);
    } else {
      app().exit(0);
    }
  };
  run_loop([&] { h.open("app://main/index.html"); });
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(h.view->url(), "app://main/index.html");
}

}  // namespace
}  // namespace morvella::backend_gtk::testing
