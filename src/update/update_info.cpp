/*
 * Defines the single slot between the check's thread and the application's pass.
 */
#include "update/update_info.h"

namespace kestrava {

HandoverSlot<UpdateInfo> found_update;

}  // namespace kestrava
