/*
 * One mutex guards both the pending commands and the wake callback, so posting, draining and
 * replacing the callback may happen on different threads.
 */
#include "main/ui_queue.h"

#include <utility>

namespace kestrava {

std::optional<UiCommand> tray_command(std::string_view id) {
    if (id == "show") return UiCommand::TrayShow;
    if (id == "save") return UiCommand::TraySave;
    if (id == "quit") return UiCommand::TrayQuit;
    return std::nullopt;
}

UiQueue::UiQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void UiQueue::post(UiCommand command) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
        wake = wake_;
    }
    // Called on a copy after the lock is released, so a callback that uses the queue cannot
    // deadlock.
    if (wake) wake();
}

std::deque<UiCommand> UiQueue::take_all() {
    std::lock_guard lock(mutex_);
    return std::exchange(commands_, {});
}

void UiQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

}  // namespace kestrava
