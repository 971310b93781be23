/*
 * Carries toasts from any calling thread to one thread that draws them and steps their fades.
 * Callers fill a single slot under a mutex and write an eventfd; the thread takes the slot, paints
 * a card, opens a window and keeps it in a list private to that thread. Each turn of its loop
 * takes the slot, ticks if due, then flushes and handles X events, and it sleeps in poll only
 * after a turn without events. When the display breaks, windows and connection are dropped
 * together and the next toast connects anew.
 */
#include "notify/toasts.h"

#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "notify/toast_card.h"
#include "notify/toast_placement.h"
#include "notify/toast_timeline.h"
#include "platform/toast_window.h"

namespace kestrava {

namespace {

// At this step a fade-in of 150 ms takes about ten ticks.
constexpr auto kTick = std::chrono::milliseconds(15);

// What callers and the toast thread share. Never destroyed, so a thread still
// blocked on a hung X server at exit touches nothing that is gone.
struct Handover {
    std::mutex mutex;
    std::optional<ToastRequest> pending;
    // Set once a thread has started and cleared as that thread's last act, so the next post starts
    // another.
    bool running = false;
    // Created by the first post that succeeds, then kept open and reused by later toast threads;
    // -1 until then.
    int wake_fd = -1;
};

Handover& handover() {
    static Handover* shared = new Handover;
    return *shared;
}

void log_line(const std::string& text) { std::fputs(text.c_str(), stderr); }

struct LiveToast {
    std::uint64_t number = 0;
    ToastWindowState state;
    std::unique_ptr<ToastWindow> window;
};

// The outlines of an opaque card as rectangles, equal neighbouring rows merged.
std::vector<ScreenRect> outline_rects(const std::vector<RowSpan>& rows) {
    std::vector<ScreenRect> out;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const RowSpan& span = rows[y];
        // An empty row leaves a gap, so the next filled row fails the adjacency test and opens a
        // new rectangle.
        if (span.x1 <= span.x0) continue;
        // Rows 2..8, 1..9, 1..9 give two rectangles: x 2, y 0, 6 wide, 1 high, then x 1, y 1, 8
        // wide, 2 high.
        if (!out.empty() && out.back().x == span.x0 && out.back().width == span.x1 - span.x0 &&
            out.back().y + out.back().height == static_cast<std::int32_t>(y)) {
            ++out.back().height;
            continue;
        }
        out.push_back({span.x0, static_cast<std::int32_t>(y), span.x1 - span.x0, 1});
    }
    return out;
}

// Used by the toast thread alone, so its members need no lock. The loop is left only by an
// exception, which destroys the windows and the connection.
class ToastLoop {
   public:
    [[noreturn]] void run(int wake_fd);

   private:
    std::optional<ToastRequest> take_pending(int wake_fd);
    void show(const ToastRequest& request);
    void tick(ToastClock::time_point now);
    void handle(const ToastEvent& event);
    void forget_display();

    // The display outlives the windows made on it: declared first, destroyed last.
    std::unique_ptr<ToastDisplay> display_;
    std::vector<LiveToast> live_;  // ascending numbers
    NewestToastRecord newest_;
    // Means something only while live_ is not empty; the first window sets it.
    ToastClock::time_point next_tick_{};
};

// Called on every turn, also when only a tick was due, so the descriptor is non-blocking and an
// empty counter just ends the read. The read must precede the slot: in the other order a toast
// posted between the two would lose its wake-up and wait in the slot.
std::optional<ToastRequest> ToastLoop::take_pending(int wake_fd) {
    std::uint64_t count = 0;
    while (read(wake_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    Handover& shared = handover();
    std::lock_guard lock(shared.mutex);
    std::optional<ToastRequest> request = std::move(shared.pending);
    // A moved-from optional still holds a value; without the reset the next post would find the
    // slot full and write no wake-up.
    shared.pending.reset();
    return request;
}

void ToastLoop::forget_display() {
    live_.clear();
    display_.reset();
}

void ToastLoop::show(const ToastRequest& request) {
    if (!newest_.admit(request.number)) return;
    ToastClock::time_point now = ToastClock::now();
    // Done before the new window exists, so older toasts fade even if this one cannot be shown.
    for (LiveToast& older : live_) begin_toast_fade_out(older.state, now);

    if (!display_) {
        auto display = ToastDisplay::connect();
        if (!display) {
            log_line(fmt::format("kestrava: toast #{} not shown: {}\n", request.number,
                                 display.error()));
            return;
        }
        display_ = std::move(*display);
    }
    auto desktop = display_->snapshot();
    if (!desktop) {
        log_line(
            fmt::format("kestrava: toast #{} not shown: {}\n", request.number, desktop.error()));
        // An error alone keeps the connection and the older windows; only a broken display drops
        // them.
        if (display_->broken()) forget_display();
        return;
    }
    const ToastPlacement placement = place_toast(*desktop);
    const float s = placement.scale;
    const ToastLayout layout = layout_toast_text(request.text, s);
    std::optional<ToastCard> card = paint_toast_card(request.kind, request.text, s, layout);
    if (!card) return;

    ToastWindowSpec spec;
    const ToastPosition position = toast_position(placement.work_area, layout.width, s);
    spec.x = position.x;
    spec.y = position.y;
    spec.width = static_cast<std::uint32_t>(layout.width);
    spec.height = static_cast<std::uint32_t>(layout.height);
    // Fading needs both a compositor and a visual with alpha. Without either the card is
    // flattened, the window is cut to its outline, and the state is created with fades off.
    spec.composited = desktop->compositor && display_->has_argb_visual();
    if (!spec.composited) {
        flatten_toast_card(*card);
        spec.outline = outline_rects(toast_card_rows(layout, s));
    }
    spec.pixels = card->pixels;
    if (!placement.click_through) spec.input.push_back(toast_card_rect(layout, s));

    auto window = display_->create_window(spec);
    if (!window) {
        log_line(
            fmt::format("kestrava: toast #{} not shown: {}\n", request.number, window.error()));
        if (display_->broken()) forget_display();
        return;
    }
    // Read again because connecting and painting took time, which would otherwise be cut from the
    // fade-in and the hold.
    now = ToastClock::now();
    // With other toasts alive the running tick schedule stands.
    if (live_.empty()) next_tick_ = now + kTick;
    // Admitted numbers only grow, so appending keeps the list ascending; tick relies on that when
    // it raises the windows in order.
    live_.push_back(
        {request.number, new_toast_state(request.kind, now, spec.composited), std::move(*window)});
}

void ToastLoop::tick(ToastClock::time_point now) {
    for (auto it = live_.begin(); it != live_.end();) {
        ToastTick result = toast_tick(it->state, now);
        if (result.destroy) {
            // The record is told before the erase, which destroys the window and the number with
            // it.
            newest_.ended(it->number);
            it = live_.erase(it);
            continue;
        }
        if (result.apply) it->window->set_opacity(*result.apply);
        ++it;
    }
    // Whatever was raised over them since, the newest ends on top.
    for (LiveToast& toast : live_) toast.window->raise();
}

// An event for a window already erased matches nothing and is dropped. A release only starts the
// fade-out; later ticks carry it on.
void ToastLoop::handle(const ToastEvent& event) {
    for (LiveToast& toast : live_) {
        if (toast.window->id() != event.window) continue;
        if (event.kind == ToastEventKind::Release) {
            begin_toast_fade_out(toast.state, ToastClock::now());
        } else {
            toast.window->redraw();
        }
    }
}

void ToastLoop::run(int wake_fd) {
    for (;;) {
        if (auto request = take_pending(wake_fd)) show(*request);
        ToastClock::time_point now = ToastClock::now();
        if (!live_.empty() && now >= next_tick_) {
            tick(now);
            // A tick due at 100 ms and run at 104 sets the next to 115. Run at 140 it sets 140, so
            // a long stall is followed by one prompt tick and not by a burst of missed ones.
            next_tick_ = std::max(next_tick_ + kTick, now);
        }

        bool busy = false;
        if (display_) {
            display_->flush();
            std::vector<ToastEvent> events = display_->take_events();
            for (const ToastEvent& event : events) handle(event);
            busy = !events.empty();
            // This empties live_ as well, so the poll below waits on the eventfd alone, without a
            // timeout.
            if (display_->broken()) forget_display();
        }
        if (busy) continue;  // what the events did is flushed first

        int timeout = -1;
        if (!live_.empty()) {
            // Rounded up: with 0.4 ms left, truncation would give 0 and spin until the tick is
            // due. An overdue tick is clamped to 0, since a negative timeout would wait forever.
            auto left =
                std::chrono::ceil<std::chrono::milliseconds>(next_tick_ - ToastClock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        pollfd fds[2] = {{wake_fd, POLLIN, 0}, {display_ ? display_->fd() : -1, POLLIN, 0}};
        if (poll(fds, display_ ? 2 : 1, timeout) < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
    }
}

// Catches everything, because an exception leaving a thread function terminates the process. The
// loop object dies inside the try block, so its windows are gone before running is cleared and a
// successor can start.
void toast_thread_body(int wake_fd) {
    pthread_setname_np(pthread_self(), "kestrava-toast");
    try {
        ToastLoop loop;
        loop.run(wake_fd);
    } catch (const std::exception& e) {
        log_line(fmt::format("kestrava: the toast thread ended: {}\n", e.what()));
    } catch (...) {
        log_line("kestrava: the toast thread ended on an unknown error\n");
    }
    Handover& shared = handover();
    std::lock_guard lock(shared.mutex);
    shared.running = false;
}

}  // namespace

void post_toast(ToastRequest toast) {
    Handover& shared = handover();
    std::lock_guard lock(shared.mutex);
    if (shared.wake_fd < 0) {
        shared.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (shared.wake_fd < 0) {
            log_line(fmt::format("kestrava: toast #{} dropped: no eventfd (os error {})\n",
                                 toast.number, errno));
            return;
        }
    }
    // A slot already full has had its wake-up written, and the thread reads the
    // eventfd before it takes the slot under this mutex: one write is enough.
    bool wake = !shared.pending.has_value();
    // With 7 waiting, 5 is discarded and 8 takes its place.
    if (!shared.pending || shared.pending->number < toast.number) {
        shared.pending = std::move(toast);
    }
    // A new thread looks at the slot before its first poll, so it also finds a toast left there by
    // a thread that ended.
    if (!shared.running) {
        try {
            std::thread(toast_thread_body, shared.wake_fd).detach();
            // The mutex is still held, so a thread that fails at once cannot clear the flag before
            // it is set.
            shared.running = true;
        } catch (const std::exception& e) {
            // Emptied so that the next call sees a free slot and writes its own wake-up.
            shared.pending.reset();
            log_line(fmt::format("kestrava: toast dropped, no toast thread: {}\n", e.what()));
            return;
        }
    }
    if (!wake) return;
    // An eventfd takes an 8-byte integer and adds it to its counter.
    std::uint64_t one = 1;
    // EAGAIN means the counter is already full: the thread wakes anyway.
    while (write(shared.wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace kestrava
