// The read and write loops on real descriptors: pipes that deliver in
// pieces, a write cut short by a signal, and a read that fails after some
// bytes.

#include "io/transfer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "io/file_descriptor.h"

namespace quarnel::io {
namespace {

// Byte i is i * 131 + i / 256, cut to eight bits. Within a block of 256 all values differ, as 131
// is odd, and the second term shifts each block by one: byte 0 is 0 but byte 256 is 1. Lost,
// repeated or swapped pieces therefore show in a comparison.
std::string numbered_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(i * 131 + i / 256);
  }
  return bytes;
}

// Holds both ends of a pipe separately, so a test can close one: the writer to give the reader an
// end of file, the reader to make a write fail.
struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    reader = FileDescriptor(fds[0]);
    writer = FileDescriptor(fds[1]);
  }
  FileDescriptor reader;
  FileDescriptor writer;
};

TEST(ReadFully, JoinsWhatAPipeDeliversInPiecesAndStopsAtTheEnd) {
  Pipe pipe;
  const std::string sent = numbered_bytes(1000);
  std::thread writer([&] {
    // 1000 bytes in steps of 77 make twelve full pieces and a last one of 76, hence the std::min.
    for (std::size_t at = 0; at < sent.size(); at += 77) {
      ASSERT_EQ(write_all(pipe.writer.get(), sent.data() + at,
                          std::min<std::size_t>(77, sent.size() - at)),
                0);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Without this close the second read would wait for ever: it asks for 600 bytes and only 400
    // are left.
    pipe.writer.close();
  });
  std::string got(600, '\0');
  // Byte 600 falls inside the eighth piece (539 to 615), so the read has to stop in mid-piece and
  // leave the rest in the pipe for the next one.
  const ReadResult first = read_fully(pipe.reader.get(), got.data(), got.size());
  EXPECT_EQ(first.bytes, 600U);
  EXPECT_EQ(first.error, 0);
  std::string rest(600, '\0');
  const ReadResult second = read_fully(pipe.reader.get(), rest.data(), rest.size());
  writer.join();
  EXPECT_EQ(second.bytes, 400U);
  EXPECT_EQ(second.error, 0);
  EXPECT_EQ(got + rest.substr(0, 400), sent);
}

TEST(ReadSome, TakesWhatIsThereAndTellsTheEndFromAFailure) {
  Pipe pipe;
  ASSERT_EQ(write_all(pipe.writer.get(), "abc", 3), 0);
  char buffer[16];
  // 16 bytes are asked for and 3 are there while the writer is still open: read_some must return
  // them without waiting for more.
  const ReadResult some = read_some(pipe.reader.get(), buffer, sizeof buffer);
  EXPECT_EQ(some.bytes, 3U);
  EXPECT_EQ(some.error, 0);
  pipe.writer.close();
  const ReadResult end = read_some(pipe.reader.get(), buffer, sizeof buffer);
  EXPECT_EQ(end.bytes, 0U);
  EXPECT_EQ(end.error, 0);
  // A folder can be opened for reading, but read() on it fails. Both this and the end give 0
  // bytes, so only `error` tells them apart.
  const FileDescriptor folder(::open("/", O_RDONLY | O_DIRECTORY));
  const ReadResult failed = read_some(folder.get(), buffer, sizeof buffer);
  EXPECT_EQ(failed.bytes, 0U);
  EXPECT_EQ(failed.error, EISDIR);
}

// /proc/self/mem reads this process's memory: across the end of a mapping
// it delivers the bytes before it, then fails with EIO.
TEST(ReadFully, CountsTheBytesBeforeAReadThatFails) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto* memory = static_cast<char*>(
      ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(memory, MAP_FAILED);
  std::memset(memory, 'q', page);
  // Mapping two pages and giving back the second leaves an address range right behind the first
  // that is known to be unmapped.
  ASSERT_EQ(::munmap(memory + page, page), 0);
  const FileDescriptor self(::open("/proc/self/mem", O_RDONLY));
  ASSERT_TRUE(self.is_open());
  // Offsets in /proc/self/mem are addresses, so this position has exactly 100 readable bytes
  // before the hole.
  const auto at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(memory + page - 100));
  ASSERT_EQ(::lseek(self.get(), at, SEEK_SET), at);
  char buffer[300];
  // The first read() yields 100 of the 300 bytes; the loop asks again at the hole and gets EIO, so
  // the result carries both a count and an error.
  const ReadResult got = read_fully(self.get(), buffer, sizeof buffer);
  EXPECT_EQ(got.bytes, 100U);
  EXPECT_EQ(got.error, EIO);
  EXPECT_EQ(std::string(buffer, 100), std::string(100, 'q'));
  ::munmap(memory, page);
}

// The handler does nothing but has to exist: by default SIGALRM ends the process, and an ignored
// signal would not interrupt write().
extern "C" void ignore_alarm(int /*signal*/) {}

// A blocking write into a full pipe that a signal interrupts returns what
// it wrote so far: the rest must follow, in order.
TEST(WriteAll, FinishesAWriteThatASignalCutShort) {
  struct sigaction action {};
  action.sa_handler = ignore_alarm;  // no SA_RESTART: write() returns early
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  Pipe pipe;
  // 1 MiB, more than a pipe holds by default, so the write blocks until the reader starts.
  const std::string sent = numbered_bytes(1 << 20);
  std::string received;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pipe fills meanwhile
    char buffer[4096];
    for (ReadResult got; (got = read_some(pipe.reader.get(), buffer, sizeof buffer)).bytes > 0;) {
      received.append(buffer, got.bytes);
    }
  });
  // A single alarm after 20 ms, as the interval is zero. The reader sleeps for 100 ms, so the
  // alarm comes while the pipe is full.
  const itimerval alarm_soon{{0, 0}, {0, 20'000}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &alarm_soon, nullptr), 0);
  EXPECT_EQ(write_all(pipe.writer.get(), sent.data(), sent.size()), 0);
  // Gives the reader its end of file; without it join() would never return.
  pipe.writer.close();
  reader.join();
  ::sigaction(SIGALRM, &previous, nullptr);
  EXPECT_EQ(received.size(), sent.size());
  // Compared as a truth value, so a mismatch does not print both megabyte strings.
  EXPECT_TRUE(received == sent);
}

// Gathered: more pieces than one writev takes, some empty, in a full pipe
// that a signal interrupts, so that a write ends inside a piece.
TEST(WriteAllGathered, WritesEveryPieceInOrderThroughShortWrites) {
  struct sigaction action {};
  action.sa_handler = ignore_alarm;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  Pipe pipe;
  const std::string sent = numbered_bytes(1 << 20);
  std::vector<iovec> pieces;
  for (std::size_t at = 0, i = 0; at < sent.size(); ++i) {
    const std::size_t size =
        std::min<std::size_t>(i % 7 == 3 ? 0 : (i * 37) % 900, sent.size() - at);
    pieces.push_back({const_cast<char*>(sent.data() + at), size});
    at += size;
  }
  ASSERT_GT(pieces.size(), std::size_t{IOV_MAX});
  std::string received;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buffer[4096];
    for (ReadResult got; (got = read_some(pipe.reader.get(), buffer, sizeof buffer)).bytes > 0;) {
      received.append(buffer, got.bytes);
    }
  });
  const itimerval alarm_soon{{0, 0}, {0, 20'000}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &alarm_soon, nullptr), 0);
  EXPECT_EQ(write_all_gathered(pipe.writer.get(), pieces.data(), pieces.size()), 0);
  pipe.writer.close();
  reader.join();
  ::sigaction(SIGALRM, &previous, nullptr);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);

  const FileDescriptor full(::open("/dev/full", O_WRONLY));
  iovec one{const_cast<char*>(sent.data()), 1};
  EXPECT_EQ(write_all_gathered(full.get(), &one, 1), ENOSPC);
}

TEST(WriteAll, ReportsTheReasonOfAFailedWrite) {
  // /dev/full can be opened like a file, but writes to it fail with ENOSPC.
  const FileDescriptor full(::open("/dev/full", O_WRONLY));
  EXPECT_EQ(write_all(full.get(), "x", 1), ENOSPC);
  // Otherwise the write to a pipe without a reader would end the process with SIGPIPE before EPIPE
  // could be returned.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.reader.close();
  EXPECT_EQ(write_all(pipe.writer.get(), "x", 1), EPIPE);
}

}  // namespace
}  // namespace quarnel::io
