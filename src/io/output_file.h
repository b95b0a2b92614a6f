// Creates an output file that must not be one of the program's inputs.
//
// Opening with truncation would empty an input named again as the output
// (the same path, a hard link, a symbolic link) before it is read. The file
// is opened without truncation first, compared with the inputs by device
// and inode, and emptied only when it is none of them (and holds bytes). Only regular files
// can clash: a device or pipe such as /dev/null may be input and output.
#pragma once

#include <span>

#include "io/file_descriptor.h"

namespace quarnel::io {

struct OpenedOutput {
  FileDescriptor file;  // open when the output is ready to be written
  int error = 0;        // errno when it could not be opened or emptied
  int clash = -1;       // index into the inputs of the file it names
};

OpenedOutput open_output(const char* path, std::span<const int> input_fds);

}  // namespace quarnel::io
