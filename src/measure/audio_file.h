// An audio file read with libsndfile, a block of samples at a time: WAV,
// FLAC and every other format libsndfile reads. Integer samples come
// scaled to [-1, 1) (16 bits: divided by 32768); float samples as stored.
// The file may be read again from its start when it is a regular file.
//
// Samples come from libsndfile in blocks of BLOCK_FRAMES (a read of 16 KiB
// of 16-bit samples), whatever the count asked for: libsndfile reads the
// file as it is asked, so a frame at a time would be one system call per
// 20 ms. A block of 1 reads as the caller asks, the slow twin the tests
// compare against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sndfile.h>

#include "io/file_descriptor.h"

namespace quarnel::measure {

class AudioFile {
 public:
  AudioFile() noexcept = default;
  ~AudioFile();
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;
  AudioFile(AudioFile&& other) noexcept;
  AudioFile& operator=(AudioFile&& other) = delete;

  // Opens `path` ("-" for standard input). On failure the message is
  // printed and is_open() is false.
  static constexpr std::size_t BLOCK_FRAMES = 8192;
  static AudioFile open(std::string_view path, std::size_t block_frames = BLOCK_FRAMES);

  [[nodiscard]] bool is_open() const noexcept { return sound_ != nullptr; }
  [[nodiscard]] int fd() const noexcept { return file_.get(); }
  // As messages name it.
  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] int sample_rate() const noexcept { return info_.samplerate; }
  [[nodiscard]] int channels() const noexcept { return info_.channels; }
  // The samples the file holds, when it says so and can be trusted to: a
  // regular file's header. A pipe's is not known before its end.
  [[nodiscard]] std::optional<std::uint64_t> length() const noexcept;

  // Whether rewind() can work: a regular file.
  [[nodiscard]] bool rereadable() const noexcept { return regular_; }

  // Reads up to `count` frames of samples (one sample each, since measure
  // reads mono files) into `samples`; fewer only at the end of the file or
  // after a failure, which error() then tells.
  std::size_t read(double* samples, std::size_t count) noexcept;
  // The failure of the last read, or "".
  [[nodiscard]] const std::string& error() const noexcept { return error_; }

  // Back to the first sample, for a second pass; false, with the message
  // printed, when the file cannot be read again (a pipe).
  bool rewind();

 private:
  bool open_sound();
  // Refills the block; false at the end of the file or after a failure.
  bool refill() noexcept;

  io::FileDescriptor file_;
  std::string name_;
  SNDFILE* sound_ = nullptr;
  SF_INFO info_{};
  bool regular_ = false;
  std::string error_;
  std::vector<double> block_;  // samples read ahead, interleaved
  std::size_t block_frames_ = BLOCK_FRAMES;
  std::size_t next_ = 0;    // the next sample of block_ to hand out
  std::size_t filled_ = 0;  // the samples block_ holds
};

}  // namespace quarnel::measure
