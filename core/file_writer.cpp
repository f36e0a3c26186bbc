/*
 * Queues path-and-bytes jobs under one mutex and writes them on a worker thread. Append adds a job
 * and starts the thread on first use. Run takes jobs one at a time and writes each with the lock
 * released. Sync waits until the finished count reaches the count queued when it was called. The
 * destructor sets stopping_ and joins, and Run empties the queue before it returns.
 */
#include "core/file_writer.h"

#include <fstream>

#include "core/console.h"

tFileWriter::tFileWriter(std::string error_line) : error_line_(std::move(error_line)) {}

tFileWriter::~tFileWriter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void tFileWriter::Append(std::string path, std::string bytes) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back({std::move(path), std::move(bytes)});
    ++queued_;
    // The check and the start happen under the lock, so two first appends cannot both start a
    // thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  work_.notify_one();
}

void tFileWriter::Sync() {
  std::unique_lock lock(mutex_);
  const uint64_t target = queued_;
  // The target is fixed at the call: with 5 queued and 3 written, it waits for two more, not for
  // jobs appended later.
  done_.wait(lock, [&] { return written_ >= target; });
}

void tFileWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Stopping with jobs still queued keeps writing; the thread returns only once the queue is
    // empty.
    if (queue_.empty()) return;
    tJob job = std::move(queue_.front());
    queue_.pop_front();
    // Appenders are not held up by the file I/O.
    lock.unlock();
    std::ofstream file(job.path, std::ios::binary | std::ios::app);
    if (file) {
      file << job.bytes;
    } else {
      PrintLine(error_line_ + job.path);
    }
    file.close();
    lock.lock();
    // A failed open is counted too, or Sync would wait forever.
    ++written_;
    done_.notify_all();
  }
}
