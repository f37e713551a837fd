// What the disk under a directory makes a night wait, for compare.sh: the night on the disk
// and the same night under eatmydata differ by their syncs, and how much a round of syncs in
// flight together saves over the same syncs one after another is the disk's, not the run's.
//
//   vestra_syncfloor [-n ROUNDS] DIR
//
// Each round, in DIR: one new file of a kilobyte made durable; six such files made durable one
// after another; six made durable at once, each from a thread of its own that waits for the
// round; and the directory's entries after a rename. Files are written before the clock starts
// and removed after it stops. Prints one line of medians in milliseconds:
//   one=MS after=MS together=MS directory=MS
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFiles = 6;  // as many as the night's largest round: the six charts

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "vestra_syncfloor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void syncData(int fd) {
  if (::fdatasync(fd) != 0) fail("fdatasync");
}

// Threads that each sync one file of a round, all at once when the round starts.
class SyncThreads {
 public:
  SyncThreads() {
    for (int t = 0; t < kFiles; ++t) threads_.emplace_back([this, t] { work(t); });
  }
  ~SyncThreads() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  SyncThreads(const SyncThreads&) = delete;
  SyncThreads& operator=(const SyncThreads&) = delete;

  // Syncs the files at once and returns when all are durable.
  void syncAll(const std::vector<int>& fds) {
    std::unique_lock lock(mutex_);
    fds_ = fds;
    left_ = kFiles;
    ++round_;
    start_.notify_all();
    done_.wait(lock, [&] { return left_ == 0; });
  }

 private:
  void work(int t) {
    unsigned long seen = 0;
    std::unique_lock lock(mutex_);
    while (true) {
      start_.wait(lock, [&] { return stopping_ || round_ != seen; });
      if (stopping_) return;
      seen = round_;
      int fd = fds_[static_cast<std::size_t>(t)];
      lock.unlock();
      syncData(fd);
      lock.lock();
      if (--left_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::vector<int> fds_;
  int left_ = 0;
  unsigned long round_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class Scene {
 public:
  explicit Scene(std::string dir) : dir_(std::move(dir)) {}

  // `count` new files of a kilobyte each, written but not synced.
  std::vector<int> makeFiles(int count) {
    std::vector<int> fds;
    const std::string bytes(1024, 'x');
    for (int i = 0; i < count; ++i) {
      std::string name = path(i);
      ::unlink(name.c_str());  // left by a run that was stopped
      int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) fail("create " + name);
      if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        fail("write " + name);
      }
      fds.push_back(fd);
    }
    return fds;
  }
  void removeFiles(const std::vector<int>& fds) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      ::close(fds[i]);
      if (::unlink(path(static_cast<int>(i)).c_str()) != 0) fail("remove");
    }
  }
  std::string path(int i) const { return dir_ + "/syncfloor." + std::to_string(i); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  long rounds = 51;
  int at = 1;
  if (argc == 4 && std::strcmp(argv[1], "-n") == 0) {
    char* end = nullptr;
    rounds = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0') rounds = 0;
    at = 3;
  }
  if (argc != at + 1 || rounds <= 0) {
    std::fprintf(stderr, "usage: vestra_syncfloor [-n ROUNDS] DIR\n");
    return 2;
  }
  Scene scene(argv[at]);
  SyncThreads threads;
  std::vector<double> one, after, together, directory;
  ::sync();  // nothing of before the rounds goes to the disk with their first sync
  for (long round = 0; round < rounds; ++round) {
    std::vector<int> fds = scene.makeFiles(1);
    Clock::time_point start = Clock::now();
    syncData(fds[0]);
    one.push_back(millisecondsSince(start));
    scene.removeFiles(fds);

    fds = scene.makeFiles(kFiles);
    start = Clock::now();
    for (int fd : fds) syncData(fd);
    after.push_back(millisecondsSince(start));
    scene.removeFiles(fds);

    fds = scene.makeFiles(kFiles);
    start = Clock::now();
    threads.syncAll(fds);
    together.push_back(millisecondsSince(start));
    scene.removeFiles(fds);

    // A name changed, as the night's renames change them.
    fds = scene.makeFiles(1);
    syncData(fds[0]);
    std::string renamed = scene.path(kFiles);
    if (::rename(scene.path(0).c_str(), renamed.c_str()) != 0) fail("rename");
    int dirFd = ::open(scene.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) fail("open " + scene.dir());
    start = Clock::now();
    if (::fsync(dirFd) != 0) fail("fsync " + scene.dir());
    directory.push_back(millisecondsSince(start));
    ::close(dirFd);
    ::close(fds[0]);
    if (::unlink(renamed.c_str()) != 0) fail("remove");
  }
  std::printf("one=%.3f after=%.3f together=%.3f directory=%.3f\n", median(one), median(after),
              median(together), median(directory));
  return 0;
}
