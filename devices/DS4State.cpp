/*
 * Gives each default-constructed state a fresh motion sample, so its pointer starts non-null.
 */
#include "devices/DS4State.h"

#include "devices/DS4SixAxis.h"

namespace Brackenfold {

DS4State::DS4State() : MotionSample(std::make_shared<SixAxis>()) {}

}  // namespace Brackenfold
