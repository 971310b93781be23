// Whether our tray item is on a StatusNotifierWatcher's list, and how long to wait
// before the next try when it is not.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// True when one of the watcher's RegisteredStatusNotifierItems entries names our
// connection: the unique name alone or followed by the object path.
bool tray_item_listed(const std::vector<std::string>& registered, std::string_view unique_name);

// The wait before the next try: the first after `first`, then doubling up to `most`.
std::chrono::milliseconds next_tray_retry(std::chrono::milliseconds previous,
                                          std::chrono::milliseconds first,
                                          std::chrono::milliseconds most);

}  // namespace kestrava
