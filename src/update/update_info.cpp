#include "update/update_info.h"

namespace kestrava {

ResultSlot<UpdateInfo> found_update;

}  // namespace kestrava
