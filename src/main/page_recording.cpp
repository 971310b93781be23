#include "main/settings_pages.h"

namespace kestrava {

void recording_page(App&, Settings&) {}

}  // namespace kestrava
