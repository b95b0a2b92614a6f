// Writes a file that replaces its target whole, or not at all.
//
// A program that writes a file its user keeps must not leave half of it
// behind when it fails midway (an invalid input, a full disk, Ctrl-C). For
// a regular file, or a name that does not exist yet, the bytes go to a
// temporary file in the target's folder; commit() renames it over the
// target once the last byte is written and the file closed, and anything
// else removes it. A symbolic link is followed, so the temporary lies
// beside the file the link names and the link itself stays. A file that
// replaces another takes its mode and, where allowed, its owner and group;
// a new one gets the mode a newly created file would (0666 less the umask).
// Other hard links to the old file keep the old bytes: the caller is told
// how many there are, and says so. The temporary file is removed when a
// signal ends the program, whichever signal that can be caught; temporary
// files of the same target found in its folder, left by a run that could
// not clean up (SIGKILL, a lost machine), are named to the caller.
//
// Anything else (a device such as /dev/null, a pipe) cannot be replaced
// and is written directly, as a stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <sys/types.h>

#include "io/file_descriptor.h"

namespace quarnel::io {

// Removes every temporary file still in progress, as a terminating signal
// does: for a program that must end at once (out of memory). Safe in a
// signal handler; allocates nothing.
void remove_pending_temporaries() noexcept;

class ReplacementFile {
 public:
  ReplacementFile() noexcept = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;
  // Removes the temporary file unless it was committed.
  ~ReplacementFile();

  struct Opened;
  // Whether open() looks for earlier runs' temporary files: a read of the
  // whole folder, which a program run once for each of thousands of files
  // written to one folder (quarnel in a sweep) cannot afford.
  enum class Leftovers { named, not_looked_for };
  // Opens the temporary file for `path`, or `path` itself when it is not a
  // regular file. The target is refused (clash >= 0) when it is the same
  // regular file as one of `input_fds`, before anything is created.
  static Opened open(const char* path, std::span<const int> input_fds,
                     Leftovers leftovers = Leftovers::named);

  // Writes an open stream (standard output) directly.
  static ReplacementFile stream(FileDescriptor fd) noexcept;

  [[nodiscard]] int fd() const noexcept { return file_.get(); }
  [[nodiscard]] bool is_open() const noexcept { return file_.is_open(); }
  // True when the bytes go to a temporary file, false for a stream.
  [[nodiscard]] bool is_replacement() const noexcept { return !temporary_.empty(); }

  // Closes the file and moves it into place. 0, or the errno of the failed
  // close or rename; the temporary is gone either way.
  int commit() noexcept;

  // Closes the file and removes the temporary, leaving the target as it was.
  void discard() noexcept;

  // Whether two replacements would put their bytes in the same file: the
  // same name in the same folder, or two names of one file (a hard link).
  // Streams never do.
  friend bool same_target(const ReplacementFile& a, const ReplacementFile& b);

 private:
  FileDescriptor file_;
  std::string temporary_;  // empty: writing the target directly
  std::string target_;
  mode_t mode_ = 0;  // given to the temporary file once it is written
};

struct ReplacementFile::Opened {
  ReplacementFile file;  // open when it is ready to be written
  int error = 0;         // errno when it could not be opened
  int clash = -1;        // index into the inputs of the file it names
  // Where the replacement of a file that exists could not be made, or could
  // not be put in place (another user's file in a sticky folder).
  std::string folder;
  std::uint64_t other_links = 0;       // hard links to the file replaced, besides its name
  std::vector<std::string> leftovers;  // earlier runs' temporary files beside it
};

}  // namespace quarnel::io
