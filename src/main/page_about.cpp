#include "main/settings_pages.h"

namespace kestrava {

void about_page(App&) {}

}  // namespace kestrava
