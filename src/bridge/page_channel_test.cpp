// Channel arguments, inline and queued messages, the end notice and concurrent senders.
#include "bridge/page_channel.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace morvella::bridge {
namespace {

// Stands in for the web view and records scripts in arrival order, under a mutex because senders
// run on several threads. The sink captures this object by address, so a Page must outlive its
// channels, whose destructors evaluate a script too.
struct Page {
  std::mutex mutex;
  std::vector<std::string> scripts;
  bool gone = false;
  ChannelSink sink(std::shared_ptr<ChannelDataQueue> queue) {
    return {[this](std::string script) {
              std::lock_guard lock(mutex);
              if (gone) return false;
              scripts.push_back(std::move(script));
              return true;
            },
            std::move(queue), "main"};
  }
};

TEST(ChannelValue, BindsTheCallbackOrRefusesWithTheValue) {
  EXPECT_EQ(*parse_channel_value("__CHANNEL__:42"), 42u);
  // A leading plus is accepted, and this is the largest 32-bit id; one more is refused below, as
  // are a missing number, a minus sign, a trailing space and a wrong or absent prefix.
  EXPECT_EQ(*parse_channel_value("__CHANNEL__:+4294967295"), 4294967295u);
  for (const char* bad : {"__CHANNEL__:", "__CHANNEL__:-1", "__CHANNEL__:4294967296",
                          "__CHANNEL__:1 ", "__CALLBACK__:1", "42"}) {
    auto id = parse_channel_value(bad);
    ASSERT_FALSE(id) << bad;
    EXPECT_EQ(id.error().message, std::string("invalid channel value `") + bad +
                                      "`, expected a string in the `__CHANNEL__:ID` format");
  }
}

TEST(PageChannel, SendsSmallMessagesInlineAndQueuesLargeOnes) {
  Page page;
  auto queue = std::make_shared<ChannelDataQueue>();
  auto channel = std::make_unique<PageChannel>(9, page.sink(queue));
  auto json_of = [](std::size_t size) {  // a JSON string literal of `size` bytes
    // The two quotes count towards the size, so `size` must be at least 2 or the subtraction
    // wraps.
    return BridgeResponse::json_text("\"" + std::string(size - 2, 'a') + "\"");
  };
  // One byte below kInlineJsonLimit goes inline; the next message, exactly at the limit, is
  // queued.
  ASSERT_TRUE(channel->send(json_of(8191)));
  ASSERT_TRUE(channel->send(json_of(8192)));
  ASSERT_TRUE(channel->send(BridgeResponse::raw({1, 2, 255})));
  // Exactly kInlineRawLimit bytes, so this one is queued as well.
  ASSERT_TRUE(channel->send(BridgeResponse::raw(std::vector<std::uint8_t>(1024, 7))));
  EXPECT_EQ(queue->size(), 2u);
  // Sends the end notice but leaves the two queued bodies in place, since the page may still fetch
  // them after the channel has gone.
  channel.reset();
  queue->drop_owner("elsewhere");
  EXPECT_EQ(queue->size(), 2u);
  queue->drop_owner("main");  // the page navigated away: nobody can fetch them any more
  EXPECT_EQ(queue->size(), 0u);

  // Four messages and the end notice.
  ASSERT_EQ(page.scripts.size(), 5u);
  EXPECT_EQ(page.scripts[0], "window.__HOST_INTERNALS__.runCallback(9, { message: \"" +
                                 std::string(8189, 'a') + "\", index: 0 })");
  EXPECT_NE(page.scripts[1].find("invoke('plugin:__HOST_CHANNEL__|fetch', null, { headers: { "
                                 "'Host-Channel-Id': '"),
            std::string::npos);
  EXPECT_NE(page.scripts[1].find("runCallback(9, { message: response, index: 1 })).catch("
                                 "console.error)"),
            std::string::npos);
  EXPECT_EQ(page.scripts[2],
            "window.__HOST_INTERNALS__.runCallback(9, { message: new Uint8Array([1,2,255]).buffer, "
            "index: 2 })");
  EXPECT_NE(page.scripts[3].find("index: 3 }"), std::string::npos);
  EXPECT_EQ(page.scripts[4], "window.__HOST_INTERNALS__.runCallback(9, { end: true, index: 4 })");
}

TEST(PageChannel, AGoneWebViewFailsTheSendAndKeepsNothingQueued) {
  Page page;
  page.gone = true;
  auto queue = std::make_shared<ChannelDataQueue>();
  PageChannel channel(1, page.sink(queue));
  // 9000 bytes take the queued route, so the body is pushed and must be taken back when the script
  // is refused. The next send goes inline and never touches the queue.
  EXPECT_FALSE(channel.send(BridgeResponse::json_text(std::string(9000, '1'))));
  EXPECT_FALSE(channel.send(BridgeResponse::json_text("1")));
  EXPECT_EQ(queue->size(), 0u);
}

TEST(PageChannel, ConcurrentSendersGetEachIndexOnce) {
  Page page;
  auto queue = std::make_shared<ChannelDataQueue>();
  auto channel = std::make_shared<PageChannel>(5, page.sink(queue));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([channel] {
      for (int i = 0; i < 250; ++i) (void)channel->send(BridgeResponse::json_text("0"));
    });
  }
  channel.reset();  // the senders hold it now; the last one sends the end notice
  for (auto& thread : threads) thread.join();
  // Four threads of 250 messages make 1000 scripts, plus the end notice. The joins above allow
  // reading them without the mutex.
  ASSERT_EQ(page.scripts.size(), 1001u);
  std::vector<bool> seen(1000);
  // A sender takes its index before it reaches the page's lock, so scripts may be recorded out of
  // index order. Marking each index avoids relying on the order.
  for (std::size_t i = 0; i < 1000; ++i) {
    auto at = page.scripts[i].find("index: ");
    // The 7 skips the text "index: ", and the number ends at the space after it. An index of 1000
    // or more would throw here, and a duplicate would leave another slot unmarked, making the
    // count fall short.
    seen.at(std::stoul(page.scripts[i].substr(at + 7))) = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 1000);
  EXPECT_EQ(page.scripts.back(),
            "window.__HOST_INTERNALS__.runCallback(5, { end: true, index: 1000 })");
}

}  // namespace
}  // namespace morvella::bridge
