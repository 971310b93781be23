#include "main/settings_pages.h"

namespace kestrava {

void general_page(App&, Settings&) {}

void appearance_page(Settings&) {}

}  // namespace kestrava
