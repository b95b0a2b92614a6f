/*
 * Hands out a pattern's frames one at a time and, when the reader comes to its end, rewinds the
 * descriptor and puts a new reader on it. Only the first wrap records the pattern's length and
 * warns.
 */
#include "measure/wrapping_pattern.h"

#include <unistd.h>

#include "cli/messages.h"
#include "pattern/read_pattern_file.h"

namespace quarnel::measure {

WrappingPattern::WrappingPattern(io::FileDescriptor file, std::string_view path)
    : file_(std::move(file)), path_(path) {
  reader_.emplace(file_.get(), PatternFormat::g192);
}

int WrappingPattern::next(bool& erased) {
  PatternReader::Status status = reader_->next(erased);
  if (status == PatternReader::Status::end) {
    if (const int failed = start_again(); failed != 0) {
      return failed;
    }
    // A second end here is reported, not wrapped again, so a call rewinds at most once.
    status = reader_->next(erased);
  }
  if (status == PatternReader::Status::frame) {
    return 0;
  }
  return report_read_end(*reader_, status, PatternFormat::g192, path_);
}

int WrappingPattern::start_again() {
  const std::string name = cli::input_name(path_);
  if (reader_->frames() == 0) {
    return cli::failure(name + ": the pattern holds no frame");
  }
  const bool first_time = frames_ == 0;
  if (first_time) {
    frames_ = reader_->frames();
    report_read_end(*reader_, PatternReader::Status::end, PatternFormat::g192, path_);
  }
  // A pipe cannot seek, so it fails here, after its frames have been handed out once.
  if (::lseek(file_.get(), 0, SEEK_SET) != 0) {
    return cli::failure(name + ": the pattern ends after " + std::to_string(frames_) +
                        " frames and cannot start again (it is not a file)");
  }
  if (first_time) {
    cli::warning(name + ": the pattern ends after " + std::to_string(frames_) +
                 " frames, shorter than the audio; it starts again, as quarnel wraps it");
  }
  // Comes after the seek, so that the new reader starts from the first word.
  reader_.emplace(file_.get(), PatternFormat::g192);
  return 0;
}

}  // namespace quarnel::measure
