/*
 * Reads audio through a libsndfile handle placed on a descriptor that the object owns itself.
 * open() and rewind() print their failures, while read() only stores its message for the caller to
 * print. rewind() replaces the handle but keeps the descriptor, and a failed one leaves the object
 * closed.
 */
#include "measure/audio_file.h"

#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/files.h"
#include "cli/messages.h"

namespace quarnel::measure {

namespace {

// libsndfile's messages end in a full stop; ours go on after them.
std::string without_full_stop(const char* message) {
  std::string text = message != nullptr ? message : "unknown error";
  while (!text.empty() && (text.back() == '.' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

// The body runs before the members are destroyed, so the handle is closed while its descriptor is
// still open.
AudioFile::~AudioFile() {
  if (sound_ != nullptr) {
    sf_close(sound_);
  }
}

// The source is left with a null handle, so only one of the two objects closes it.
AudioFile::AudioFile(AudioFile&& other) noexcept
    : file_(std::move(other.file_)),
      name_(std::move(other.name_)),
      sound_(std::exchange(other.sound_, nullptr)),
      info_(other.info_),
      regular_(other.regular_),
      error_(std::move(other.error_)) {}

AudioFile AudioFile::open(std::string_view path) {
  AudioFile audio;
  audio.name_ = cli::input_name(path);
  audio.file_ = cli::open_input(path);
  if (!audio.file_.is_open()) {
    return audio;
  }
  struct stat status {};
  // A failed fstat counts as not regular: the length is then unknown and rewind() refuses.
  audio.regular_ = ::fstat(audio.file_.get(), &status) == 0 && S_ISREG(status.st_mode);
  if (!audio.open_sound()) {
    cli::failure(audio.name_ +
                 ": not audio that libsndfile reads: " + without_full_stop(sf_strerror(nullptr)));
  }
  return audio;
}

bool AudioFile::open_sound() {
  info_ = SF_INFO{};
  // The descriptor stays ours: libsndfile does not close it.
  sound_ = sf_open_fd(file_.get(), SFM_READ, &info_, SF_FALSE);
  return sound_ != nullptr;
}

std::optional<std::uint64_t> AudioFile::length() const noexcept {
  if (!regular_ || info_.frames < 0 || info_.frames == SF_COUNT_MAX) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(info_.frames);
}

std::size_t AudioFile::read(double* samples, std::size_t count) noexcept {
  // Counts frames of one value per channel, so `count` equals the number of doubles only for one
  // channel.
  const sf_count_t got = sf_readf_double(sound_, samples, static_cast<sf_count_t>(count));
  if (got < static_cast<sf_count_t>(count) && sf_error(sound_) != SF_ERR_NO_ERROR) {
    error_ = name_ + ": " + without_full_stop(sf_strerror(sound_));
  }
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool AudioFile::rewind() {
  sf_close(sound_);
  sound_ = nullptr;
  // Reading moved the descriptor's offset, and a new handle looks for the header where the
  // descriptor stands.
  if (!regular_ || ::lseek(file_.get(), 0, SEEK_SET) != 0) {
    cli::failure(name_ + " is read twice (once for its loudest frame), so it must be a file, " +
                 "not a pipe");
    return false;
  }
  if (!open_sound()) {
    cli::failure(name_ +
                 ": not audio that libsndfile reads: " + without_full_stop(sf_strerror(nullptr)));
    return false;
  }
  return true;
}

}  // namespace quarnel::measure
