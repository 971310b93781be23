// Commands that other threads hand to the window loop (the tray menu, a second
// start), taken in order by the loop at the start of a pass. Posting wakes the loop.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace kestrava {

enum class UiCommand {
    Show,      // a second start asks for the window
    TrayShow,  // tray "Открыть"
    TraySave,  // tray "Сохранить повтор"
    TrayQuit,  // tray "Выход"
};

// The tray menu id ("show", "save", "quit") as a command; none for other ids.
std::optional<UiCommand> tray_command(std::string_view id);

class UiQueue {
   public:
    explicit UiQueue(std::function<void()> wake = {});

    void post(UiCommand command);  // any thread
    std::deque<UiCommand> take_all();
    void set_wake(std::function<void()> wake);

   private:
    std::mutex mutex_;
    std::deque<UiCommand> commands_;
    std::function<void()> wake_;
};

}  // namespace kestrava
