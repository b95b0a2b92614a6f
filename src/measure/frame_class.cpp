/*
 * Gives the printable name of a frame class; a value outside the enumeration also yields "clean".
 */
#include "measure/frame_class.h"

namespace quarnel::measure {

const char* frame_class_name(FrameClass frame_class) noexcept {
  switch (frame_class) {
    case FrameClass::erased:
      return "erased";
    case FrameClass::recovery:
      return "recovery";
    case FrameClass::clean:
      break;
  }
  return "clean";
}

}  // namespace quarnel::measure
