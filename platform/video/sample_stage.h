#pragma once
// The specimen stage of a simulated microscope, asked for on its capture device like the
// vendor interfaces. A zero reference is the picture of the empty illuminated field: at a real
// microscope the operator takes the sample away when the program asks; a simulated one has
// nobody to do that, so the program takes the sample away through this interface and puts it
// back afterwards. Real cameras do not offer it (QueryInterface answers nothing).
#include "platform/video/guid.h"
#include "platform/video/media_type.h"
#include "platform/video/ocuvant.h"

namespace platform::video {

inline constexpr TGUID IID_SampleStage{0x5A3C91E4, 0x0B7D, 0x4E21, {0x8C, 0x55, 0x61, 0x2F, 0xD0, 0x93, 0x7A, 0x04}};

class ISampleStage : public IVendorInterface {
 public:
  // True: the sample lies under the objective; false: the field is empty. A change applies
  // from the next frame that begins, as a change of the shutter does.
  virtual HRESULT SetSampleInPlace(bool inPlace) = 0;
  virtual HRESULT GetSampleInPlace(bool& inPlace) = 0;
};

}  // namespace platform::video
