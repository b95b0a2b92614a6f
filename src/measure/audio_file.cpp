#include "measure/audio_file.h"

#include <algorithm>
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

AudioFile::AudioFile(AudioFile&& other) noexcept
    : file_(std::move(other.file_)),
      name_(std::move(other.name_)),
      sound_(std::exchange(other.sound_, nullptr)),
      info_(other.info_),
      regular_(other.regular_),
      error_(std::move(other.error_)),
      block_(std::move(other.block_)),
      block_frames_(other.block_frames_),
      next_(other.next_),
      filled_(other.filled_) {}

AudioFile AudioFile::open(std::string_view path, std::size_t block_frames) {
  AudioFile audio;
  audio.block_frames_ = block_frames > 0 ? block_frames : 1;
  audio.name_ = cli::input_name(path);
  audio.file_ = cli::open_input(path);
  if (!audio.file_.is_open()) {
    return audio;
  }
  struct stat status {};
  audio.regular_ = ::fstat(audio.file_.get(), &status) == 0 && S_ISREG(status.st_mode);
  if (!audio.open_sound()) {
    cli::failure(audio.name_ +
                 ": not audio that libsndfile reads: " + without_full_stop(sf_strerror(nullptr)));
    return audio;
  }
  audio.block_.resize(audio.block_frames_ *
                      static_cast<std::size_t>(std::max(audio.info_.channels, 1)));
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

bool AudioFile::refill() noexcept {
  next_ = 0;
  filled_ = 0;
  if (!error_.empty()) {
    return false;
  }
  const std::size_t channels = info_.channels > 0 ? static_cast<std::size_t>(info_.channels) : 1;
  const sf_count_t got =
      sf_readf_double(sound_, block_.data(), static_cast<sf_count_t>(block_frames_));
  if (got < static_cast<sf_count_t>(block_frames_) && sf_error(sound_) != SF_ERR_NO_ERROR) {
    error_ = name_ + ": " + without_full_stop(sf_strerror(sound_));
  }
  filled_ = got > 0 ? static_cast<std::size_t>(got) * channels : 0;
  return filled_ > 0;
}

std::size_t AudioFile::read(double* samples, std::size_t count) noexcept {
  std::size_t done = 0;
  while (done < count) {
    if (next_ == filled_ && !refill()) {
      break;
    }
    const std::size_t take = std::min(count - done, filled_ - next_);
    std::copy_n(block_.data() + next_, take, samples + done);
    next_ += take;
    done += take;
  }
  return done;
}

bool AudioFile::rewind() {
  sf_close(sound_);
  sound_ = nullptr;
  next_ = 0;
  filled_ = 0;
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
