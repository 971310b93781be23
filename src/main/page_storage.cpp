#include "main/settings_pages.h"

namespace kestrava {

void storage_page(App&, Settings&) {}

}  // namespace kestrava
