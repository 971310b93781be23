#include "main/settings_pages.h"

namespace kestrava {

void hotkeys_page(App&, Settings&) {}

}  // namespace kestrava
