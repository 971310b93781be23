#include "engine/audio_sources.h"

#include <utility>

namespace kestrava {

std::atomic<bool> audio_fault{false};

bool GameChannel::send(GameBlock block) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        blocks_.push_back(std::move(block));
    }
    changed_.notify_one();
    return true;
}

std::optional<GameBlock> GameChannel::receive() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || !blocks_.empty(); });
    if (blocks_.empty()) return std::nullopt;
    GameBlock block = std::move(blocks_.front());
    blocks_.pop_front();
    return block;
}

void GameChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

// Sound capture comes with its own piece of work; until then a start that asks
// for sound fails with this text and the capture start reports it.
std::expected<AudioSources, std::string> start_audio_sources(const Settings&) {
    return std::unexpected(std::string("захват звука ещё не собран"));
}

std::optional<std::string> find_audio_device(const std::string&) { return std::nullopt; }

}  // namespace kestrava
