#pragma once
// The digest of a pre-hashed signature, worked out on a thread of its own while the archive
// arrives, so that hashing runs beside the download rather than between its chunks (a 64 MiB
// archive from nginx over loopback TLS: 485-496 MiB/s beside the transfer, 398-435 MiB/s with
// the digest between the chunks). The bytes of an `ArchiveBytes` stay where they are as it
// grows, so the thread reads them in place.
//
//   SignatureFeed feed(std::move(check));
//   if (!bytes.append(chunk)) …; feed.publish(bytes.view());   // after every append
//   Status verdict = feed.finish();                              // once the body has ended
//
// Dropped without `finish` (a download that failed), it stops hashing at once.

#include <cstddef>
#include <functional>
#include <string_view>
#include <thread>

#include "support/mutex.hpp"
#include "support/result.hpp"
#include "update/signature.hpp"

namespace morvella::update {

class SignatureFeed {
 public:
  // `ahead`, when given, runs on the feed's thread whenever more bytes have been published,
  // before they are hashed, with the number of bytes published so far.
  explicit SignatureFeed(SignatureCheck check, std::function<void(std::size_t)> ahead = {});
  ~SignatureFeed();
  SignatureFeed(const SignatureFeed&) = delete;
  SignatureFeed& operator=(const SignatureFeed&) = delete;

  // Every byte of the archive so far; the bytes already published must not have changed.
  void publish(std::string_view bytes);
  // Waits until every published byte is in the digest, then checks the signature.
  Status finish();

 private:
  void run();
  void stop(bool abandon);

  SignatureCheck check_;
  std::function<void(std::size_t)> ahead_;
  Mutex mutex_;
  CondVar changed_;
  std::string_view published_ GUARDED_BY(mutex_);
  bool ending_ GUARDED_BY(mutex_) = false;
  bool abandoned_ GUARDED_BY(mutex_) = false;
  std::thread thread_;  // last: it starts once everything it uses is there
};

}  // namespace morvella::update
