#include "main/settings_pages.h"

namespace kestrava {

void microphone_page(App&, Settings&) {}

}  // namespace kestrava
